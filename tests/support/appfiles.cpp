// SPDX-License-Identifier: MIT
#include "support/appfiles.h"

#include <QCoreApplication>
#include <QFile>

// Reads, writes and deletes the client's files by name, resolving them against the running
// executable's own directory.
QString appFilePath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

void writeAppFile(const QString &name, const QByteArray &content)
{
    QFile file(appFilePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray readAppFile(const QString &name)
{
    // A file that cannot be opened reads as empty, so callers cannot tell it from one that exists
    // but holds nothing.
    QFile file(appFilePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void removeAppFiles()
{
    for (const char *name :
         {"size.ini", "verification.ini", "key.txt", "unsent.ini", "size.ini.lock", "verification.ini.lock"})
        QFile::remove(appFilePath(QString::fromLatin1(name)));
    QFile::remove(QStringLiteral("veri.cer"));
}
