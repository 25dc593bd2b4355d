// SPDX-License-Identifier: MIT
#include "app/settingslocation.h"

#include "base/desktopnotifier.h"
#include "base/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t writableByOthers = S_IWGRP | S_IWOTH;

// Creates folder and its missing parents, each owner-only, as the XDG base
// directory rules ask for configuration folders. Existing folders keep their mode.
void makeOwnerOnlyPath(const QString &absolute)
{
    QStringList missing;
    for (QString path = absolute; !QFileInfo::exists(path); path = QFileInfo(path).path()) {
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString &path : missing)
        QDir().mkdir(path, ownerOnly);
}

// The nearest folder of path (itself included) that exists.
QString nearestExisting(const QString &absolute)
{
    QString path = absolute;
    while (!QFileInfo::exists(path) && QFileInfo(path).path() != path)
        path = QFileInfo(path).path();
    return path;
}

QString modeText(mode_t mode)
{
    return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

// Why a folder may not stand above the settings folder: it and every folder
// above it must belong to the user or root and be writable by nobody else,
// unless sticky. path is resolved already.
QString refusalAbove(const QString &resolved, uid_t user)
{
    struct stat status;
    for (QString above = resolved;; above = QFileInfo(above).path()) {
        if (::stat(QFile::encodeName(above).constData(), &status) != 0)
            return QStringLiteral("a folder above it that cannot be examined (%1)").arg(above);
        if (status.st_uid != user && status.st_uid != 0)
            return QStringLiteral("a folder above it that belongs to another user (%1)").arg(above);
        if ((status.st_mode & writableByOthers) && !(status.st_mode & S_ISVTX))
            return QStringLiteral("a folder above it that others can write (%1, mode %2)")
                .arg(above, modeText(status.st_mode));
        if (QFileInfo(above).path() == above)
            return QString();
    }
}

} // namespace

QString folderRefusal(const QString &folder, uid_t user)
{
    // The folder a link reaches, with every link above it resolved too.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty())
        return QStringLiteral("a folder that does not exist");
    struct stat status;
    if (::stat(QFile::encodeName(resolved).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return QStringLiteral("not a folder");
    if (status.st_uid != user)
        return QStringLiteral("a folder of another user (%1)").arg(resolved);
    if (status.st_mode & writableByOthers)
        return QStringLiteral("a folder that others can write (%1, mode %2)").arg(resolved, modeText(status.st_mode));
    return resolved == QLatin1String("/") ? QString() : refusalAbove(QFileInfo(resolved).path(), user);
}

SettingsLocation settingsLocationFor(ProgramCopy copy, const QString &programFolder, const QString &userConfigFolder,
                                     uid_t user)
{
    if (copy == ProgramCopy::OwnBuild && folderRefusal(programFolder, user).isEmpty())
        return {programFolder, false, QString()};

    const QString absolute = QDir::cleanPath(QDir(userConfigFolder).absolutePath());
    SettingsLocation location{userConfigFolder, true, QString()};
    // Nothing is created inside a folder that is refused already.
    const QString existing = nearestExisting(absolute);
    if (existing != absolute) {
        const QString resolved = QFileInfo(existing).canonicalFilePath();
        location.refusal =
            resolved.isEmpty() ? QStringLiteral("a folder that cannot be examined") : refusalAbove(resolved, user);
        if (!location.usable())
            return location;
        makeOwnerOnlyPath(absolute);
    }
    location.refusal = folderRefusal(absolute, user);
    return location;
}

void reportUnusedSettingsFolder(const SettingsLocation &location)
{
    if (location.usable())
        return;
    qCDebug(lcSkirmish) << "Settings folder not used, values stay in memory only:" << location.folder
                        << qUtf8Printable(location.refusal);
    notifyDesktop(NotificationKind::SettingsNotSaved,
                  QCoreApplication::translate("SettingsLocation", "Settings are not saved"),
                  QCoreApplication::translate("SettingsLocation",
                                              "The settings folder %1 is not used: it is %2. Settings, "
                                              "commands and the authorization last only until the window "
                                              "is closed.")
                      .arg(location.folder, location.refusal));
}

const SettingsLocation &settingsLocation(ProgramCopy copy)
{
    static const SettingsLocation location = [copy] {
        const SettingsLocation chosen =
            settingsLocationFor(copy, QCoreApplication::applicationDirPath(),
                                QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), ::geteuid());
        qCDebug(lcSkirmish) << "Settings folder:" << chosen.folder;
        reportUnusedSettingsFolder(chosen);
        return chosen;
    }();
    return location;
}

QString settingsFilePath(const QString &name)
{
    const SettingsLocation &location = settingsLocation();
    return location.usable() ? location.folder + QLatin1Char('/') + name : QString();
}
