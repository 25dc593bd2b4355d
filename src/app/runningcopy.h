// SPDX-License-Identifier: MIT
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

#include <sys/types.h>

// The folder where the single-copy lock and socket of the user uid live: the
// runtime folder ($XDG_RUNTIME_DIR) when it is a folder of the user that
// nobody else may enter, else "skirmish-<uid>" in the temporary folder under
// the same rule (made owner-only when missing). Empty, with the reason in
// refusal, when neither will do.
QString runningCopyFolder(const QString &xdgRuntimeDir, const QString &tempFolder, uid_t user, QString *refusal);

// The name shared by every start that uses this settings folder.
QString runningCopyName(const QString &settingsFolder);

// One running copy per user and settings folder. The first start holds a lock
// file naming its process (one left behind by a copy that crashed names a
// process that is gone: it is taken over, so it never blocks a start) and
// listens on a local socket beside it; a later start finds the lock held and asks the running copy,
// through the socket, to bring its window to the front.
class RunningCopy : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,     // this process is the one copy: it listens for later starts
        Another,   // a running copy was asked to come to the front
        NoAnswer,  // a running copy holds the lock but did not answer
        Unguarded, // no folder for the lock: this process runs unguarded
    };

    explicit RunningCopy(const QString &settingsFolder, QObject *parent = nullptr);
    ~RunningCopy() override;

    // activationToken: the desktop's token for this start (Wayland), handed
    // to the running copy. waitMs: how long a later start waits for the
    // running copy's answer.
    Claim claim(const QString &activationToken, int waitMs = 5000);
    // Why the start is unguarded or got no answer.
    QString reason() const { return why; }
    QString socketPath() const { return socket; }

signals:
    // A later start asked for the window, with its activation token (or none).
    void frontRequested(const QString &activationToken);

private:
    void answer();
    Claim askRunningCopy(const QString &activationToken, int waitMs);

    QString lockPath;
    QString socket;
    QString why;
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};
