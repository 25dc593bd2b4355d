#include "app/settingslocation.h"

#include "app/configlookup.h"
#include "base/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Creates folder and its missing parents, each owner-only, as the XDG base
// directory rules ask for configuration folders. Existing folders keep their mode.
void makeOwnerOnlyPath(const QString &folder)
{
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    for (QString path = absolute; !QFileInfo::exists(path); path = QFileInfo(path).path()) {
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString &path : missing)
        QDir().mkdir(path, ownerOnly);
}

} // namespace

SettingsLocation settingsLocationFor(const QString &programFolder, const QString &userConfigFolder)
{
    if (QFileInfo(programFolder).isWritable())
        return {programFolder, false};
    makeOwnerOnlyPath(userConfigFolder);
    return {userConfigFolder, true};
}

const SettingsLocation &settingsLocation()
{
    static const SettingsLocation location = [] {
        const SettingsLocation chosen = settingsLocationFor(
            QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
        qCDebug(lcSkirmish) << "Settings folder:" << chosen.folder;
        return chosen;
    }();
    return location;
}

QString settingsFilePath(const QString &name)
{
    return settingsLocation().folder + QLatin1Char('/') + name;
}

QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    const QString inWorkingDirectory = QStringLiteral("veri.cer");
    QStringList firstPlaces{inWorkingDirectory};
    if (location.perUser)
        firstPlaces.append(location.folder + QStringLiteral("/veri.cer"));
    const QStringList candidates = configFileCandidates(firstPlaces, systemFolders, QStringLiteral("veri.cer"));
    const QString found = firstAccepted(candidates, [&](const QString &path) {
        if (firstPlaces.contains(path))
            return QFileInfo::exists(path);
        return isTrustedSystemFile(path, ::geteuid());
    });
    return found.isEmpty() ? inWorkingDirectory : found;
}

QString commandFilePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    const QString own = location.folder + QStringLiteral("/key.txt");
    const QString found =
        firstAccepted(configFileCandidates({own}, systemFolders, QStringLiteral("key.txt")), [&](const QString &path) {
            if (path == own)
                return QFileInfo(path).isFile();
            return isTrustedSystemFile(path, ::geteuid());
        });
    return found.isEmpty() ? own : found;
}

QStringList systemConfigFoldersOfProcess()
{
    return systemConfigFolders(qEnvironmentVariable("XDG_CONFIG_DIRS"));
}
