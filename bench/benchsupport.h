// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <random>

// Shared by the benchmarks: realistic stream messages, the process's memory
// as the kernel counts it, and the client's debug output sent where a user's
// terminal, file or pipe would take it.

// A post as the streaming service sends it: the text plus the user, entities
// and bookkeeping that make up most of its 2 to 4 KB.
QByteArray streamMessage(std::mt19937 &random, int index, bool tagged);

// Resident set and its peak (VmRSS, VmHWM) in bytes; the peak can be restarted.
qint64 residentBytes();
qint64 peakResidentBytes();
bool restartPeakResident();

// Bytes the allocator has handed out and not taken back.
qint64 heapInUse();

double median(QList<double> values);

// While alive, the process's standard error (where Qt's debug lines go) is a
// file: written the way the client writes it, and not thrown away.
class StandardErrorToFile
{
public:
    explicit StandardErrorToFile(const QString &path);
    ~StandardErrorToFile();
    qint64 bytesWritten() const;

private:
    int saved = -1;
    QString path;
};

// A file beside the benchmark's program, where the client keeps its files.
QString besideProgram(const char *name);

// Keeps the window's requests away from any real service and gives it a
// stored token pair, as after an authorization (files beside the program).
void pointWindowAtNothing();
// A deployment's consumer pair, without which no request is signed and sent.
void giveWindowAConsumerPair();
void storeTokensBesideProgram();
void removeClientFilesBesideProgram();
