// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The client keeps "size.ini", "verification.ini" and "key.txt" beside its
// executable (for a test: beside the test executable) and reads "veri.cer"
// from the working directory.
QString appFilePath(const QString &name);
void writeAppFile(const QString &name, const QByteArray &content);
QByteArray readAppFile(const QString &name);
void removeAppFiles();
