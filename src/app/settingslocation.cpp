#include "app/settingslocation.h"

#include "base/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

QString verificationCertificatePath(const SettingsLocation &location)
{
    const QString inWorkingDirectory = QStringLiteral("veri.cer");
    if (!location.perUser || QFileInfo::exists(inWorkingDirectory))
        return inWorkingDirectory;
    const QString inSettingsFolder = location.folder + QStringLiteral("/veri.cer");
    return QFileInfo::exists(inSettingsFolder) ? inSettingsFolder : inWorkingDirectory;
}
