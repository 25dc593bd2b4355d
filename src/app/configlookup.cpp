// SPDX-License-Identifier: MIT
#include "app/configlookup.h"

#include "app/settingsfiles.h"
#include "app/settingslocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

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

QStringList systemConfigFoldersOfProcess()
{
    return systemConfigFolders(qEnvironmentVariable("XDG_CONFIG_DIRS"));
}

namespace {

bool ownedAndClosed(const struct stat &status, uid_t user)
{
    return (status.st_uid == 0 || status.st_uid == user) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A file of the user's own: a regular file of theirs, or a link to one.
bool isUsersFile(const QString &path)
{
    const SettingsPathCheck check = checkSettingsPath(path);
    return check.writable && check.exists;
}

// "key.txt" in the settings folder; empty when the folder is not used.
QString ownCommandFile(const SettingsLocation &location)
{
    return location.usable() ? location.folder + QStringLiteral("/key.txt") : QString();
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

QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    const QString inWorkingDirectory = QStringLiteral("veri.cer");
    if (QFileInfo::exists(inWorkingDirectory))
        return inWorkingDirectory;
    const QString inSettingsFolder = location.folder + QStringLiteral("/veri.cer");
    if (location.perUser && location.usable() && isUsersFile(inSettingsFolder))
        return inSettingsFolder;
    const QString administrators = trustedSystemFile(systemFolders, QStringLiteral("veri.cer"), ::geteuid());
    return administrators.isEmpty() ? inWorkingDirectory : administrators;
}

QString commandFilePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    const QString own = ownCommandFile(location);
    if (!own.isEmpty() && isUsersFile(own))
        return own;
    const QString administrators = trustedSystemFile(systemFolders, QStringLiteral("key.txt"), ::geteuid());
    return administrators.isEmpty() ? own : administrators;
}

QSettings *openCommandFile(const SettingsLocation &location, const QStringList &systemFolders)
{
    const QString own = ownCommandFile(location);
    const QString path = commandFilePath(location, systemFolders);
    if (path == own)
        return readOnlySettings(path);
    // Something the user's own folder holds under that name but that is not
    // read (a FIFO would hold the window up for ever) counts as missing.
    if (!own.isEmpty()) {
        const SettingsPathCheck check = checkSettingsPath(own);
        if (!check.writable)
            reportFileNotRead(own, check.refusal);
    }
    return new QSettings(path, QSettings::IniFormat);
}
