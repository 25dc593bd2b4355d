// SPDX-License-Identifier: MIT
#include "app/configlookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

QStringList systemConfigFolders(const QString &xdgConfigDirs)
{
    QStringList folders;
    for (const QString &entry : xdgConfigDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders.append(QDir::cleanPath(entry));
    }
    if (folders.isEmpty())
        folders.append(QStringLiteral("/etc/xdg"));
    return folders;
}

namespace {

bool ownedAndClosed(const struct stat &status, uid_t user)
{
    return (status.st_uid == 0 || status.st_uid == user) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool isTrustedSystemFile(const QString &path, uid_t user)
{
    struct stat file;
    struct stat folder;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return false;
    if (!ownedAndClosed(file, user))
        return false;
    // The folder of the name and, for a link, the folder of the file it reaches.
    const QFileInfo info(path);
    for (const QString &folderPath : {info.absolutePath(), QFileInfo(info.canonicalFilePath()).absolutePath()}) {
        if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
            || !ownedAndClosed(folder, user))
            return false;
    }
    return true;
}

QString trustedSystemFile(const QStringList &systemFolders, const QString &name, uid_t user)
{
    for (const QString &folder : systemFolders) {
        const QString path = folder + QStringLiteral("/skirmish/") + name;
        if (isTrustedSystemFile(path, user))
            return path;
    }
    return QString();
}
