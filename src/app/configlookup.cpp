// SPDX-License-Identifier: MIT
#include "app/configlookup.h"

#include "app/settingsfiles.h"
#include "app/settingslocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSet>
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

QString ownerRefusal(const struct stat &status, uid_t user)
{
    return status.st_uid == 0 || status.st_uid == user ? QString() : QStringLiteral("of another user");
}

bool writableByOthers(const struct stat &status)
{
    return status.st_mode & (S_IWGRP | S_IWOTH);
}

} // namespace

QString trustRefusal(const QString &path, uid_t user, bool *exists)
{
    struct stat file;
    const QByteArray native = QFile::encodeName(path);
    struct stat entry;
    const bool present = ::lstat(native.constData(), &entry) == 0;
    if (exists)
        *exists = present;
    if (!present)
        return QString();
    if (::stat(native.constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return QStringLiteral("not a regular file");
    if (!ownerRefusal(file, user).isEmpty())
        return QStringLiteral("a file of another user");
    if (writableByOthers(file))
        return QStringLiteral("writable by others");
    // The folder of the name and, for a link, the folder of the file it reaches.
    const QFileInfo info(path);
    struct stat folder;
    for (const QString &folderPath : {info.absolutePath(), QFileInfo(info.canonicalFilePath()).absolutePath()}) {
        if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            return QStringLiteral("in a folder that cannot be examined");
        if (!ownerRefusal(folder, user).isEmpty())
            return QStringLiteral("in a folder of another user");
        if (writableByOthers(folder))
            return QStringLiteral("in a folder others can write");
    }
    return QString();
}

bool isTrustedSystemFile(const QString &path, uid_t user)
{
    bool exists = false;
    return trustRefusal(path, user, &exists).isEmpty() && exists;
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

CertificateLookup lookUpVerificationCertificate(const SettingsLocation &location, const QStringList &systemFolders,
                                                uid_t user)
{
    const QString name = QStringLiteral("veri.cer");
    CertificateLookup lookup;
    const auto refuse = [&lookup](const QString &path, const QString &reason) {
        lookup.refusals.append(QStringLiteral("\"%1\" refused: %2").arg(QFileInfo(path).absoluteFilePath(), reason));
    };
    bool inWorkingDirectory = false;
    const QString workingRefusal = trustRefusal(name, user, &inWorkingDirectory);
    if (inWorkingDirectory && workingRefusal.isEmpty()) {
        lookup.path = name;
        return lookup;
    }
    if (inWorkingDirectory)
        refuse(name, workingRefusal);

    const QString inSettingsFolder = location.folder + QLatin1Char('/') + name;
    if (location.perUser && location.usable() && isUsersFile(inSettingsFolder)) {
        lookup.path = location.held ? location.held->anchoredPath(name) : inSettingsFolder;
        return lookup;
    }
    for (const QString &folder : systemFolders) {
        const QString administrators = folder + QStringLiteral("/skirmish/") + name;
        bool exists = false;
        const QString refusal = trustRefusal(administrators, user, &exists);
        if (exists && refusal.isEmpty()) {
            lookup.path = administrators;
            return lookup;
        }
        if (exists)
            refuse(administrators, refusal);
    }
    // A refused copy is not read, not even as the first place looked.
    lookup.path = inWorkingDirectory ? QString() : name;
    return lookup;
}

QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    return lookUpVerificationCertificate(location, systemFolders, ::geteuid()).path;
}

namespace {
QSet<QString> toldRefusals;
} // namespace

QStringList refusalsToTell(const QStringList &refusals)
{
    QStringList untold;
    for (const QString &refusal : refusals) {
        if (!toldRefusals.contains(refusal)) {
            toldRefusals.insert(refusal);
            untold.append(refusal);
        }
    }
    return untold;
}

void forgetToldRefusals()
{
    toldRefusals.clear();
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
        return location.held ? readOnlySettings(location.held, QStringLiteral("key.txt")) : readOnlySettings(path);
    // Something the user's own folder holds under that name but that is not
    // read (a FIFO would hold the window up for ever) counts as missing.
    if (!own.isEmpty()) {
        const SettingsPathCheck check = checkSettingsPath(own);
        if (!check.writable)
            reportFileNotRead(own, check.refusal);
    }
    return new QSettings(path, QSettings::IniFormat);
}
