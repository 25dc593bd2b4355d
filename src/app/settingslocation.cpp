// SPDX-License-Identifier: MIT
#include "app/settingslocation.h"

#include "app/ownershiprule.h"

#include "base/logging.h"
#include "base/notificationpolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

// Decides once per process which folder holds the settings files, and judges later whether that
// folder may still be written. settingsLocation() fixes the choice on its first call;
// settingsFilePath() and settingsFolder() read that stored result. An accepted folder is a shared
// SettingsFolder that remembers the device and inode it was judged with. stillUsable() belongs
// before a write and used() after it: the first tells a loss through the one process-wide
// listener, the second withdraws it.
std::shared_ptr<SettingsFolder> SettingsFolder::judge(const QString &path, uid_t user, QString *refusal)
{
    const OwnershipVerdict verdict = judgeUsersFolder(path, user);
    // Written on success too, as an empty text, which is what keeps the caller's location usable.
    if (refusal)
        *refusal = verdict.refusal;
    if (!verdict.refusal.isEmpty())
        return nullptr;
    return std::shared_ptr<SettingsFolder>(new SettingsFolder(path, user, verdict.device, verdict.inode));
}

SettingsFolder::SettingsFolder(const QString &path, uid_t user, dev_t device, ino_t inode)
    : folderPath(path),
      owner(user),
      device(device),
      inode(inode)
{}

QString SettingsFolder::currentRefusal() const
{
    const QString absolute = QDir::cleanPath(QDir(folderPath).absolutePath());
    const OwnershipVerdict verdict = judgeUsersFolder(absolute, owner);
    if (!verdict.exists)
        return QStringLiteral("a folder that was removed (%1)").arg(absolute);
    if (!verdict.refusal.isEmpty())
        return verdict.refusal;
    // Another folder put at the same path can pass the ownership rule. Inode numbers are unique
    // only within one file system, so the device is compared as well.
    if (verdict.device != device || verdict.inode != inode)
        return QStringLiteral("a folder that is no longer the one at its path (%1)").arg(absolute);
    return QString();
}

bool SettingsFolder::stillUsable()
{
    // A passing judgement clears lostReason at once, but told keeps its entry until used(), so
    // regaining the folder without a write withdraws no notice.
    lostReason = currentRefusal();
    if (lostReason.isEmpty())
        return true;
    // Told once per reason, until the folder is used again.
    if (!told.tell(NotificationKind::SettingsNotSaved, lostReason))
        return false;
    const SettingsLocation lostLocation{folderPath, true, lostReason};
    reportUnusedSettingsFolder(lostLocation);
    if (const std::optional<DesktopNotification> notice = unusedSettingsFolderNotice(lostLocation))
        if (const SettingsFolderListener &listener = settingsFolderListener(); listener.lost)
            listener.lost(*notice);
    return false;
}

void SettingsFolder::used()
{
    if (!told.end(NotificationKind::SettingsNotSaved))
        return;
    qCDebug(lcSkirmish) << "Settings folder used again:" << folderPath;
    if (const SettingsFolderListener &listener = settingsFolderListener(); listener.usedAgain)
        listener.usedAgain(NotificationKind::SettingsNotSaved);
}

SettingsLocation settingsLocationFor(ProgramCopy copy, const QString &programFolder, const QString &userConfigFolder,
                                     uid_t user)
{
    // No refusal is asked for here: a refused program folder just leads on to the per-user one.
    if (copy == ProgramCopy::OwnBuild) {
        if (std::shared_ptr<SettingsFolder> beside = SettingsFolder::judge(programFolder, user))
            return {programFolder, false, QString(), beside};
    }
    SettingsLocation location{userConfigFolder, true, QString(), nullptr};
    // Creation comes first, because a missing folder has no device and inode to record. The
    // judgement after it can still refuse, and then fills location.refusal.
    location.refusal = makeUsersFolder(userConfigFolder, user).refusal;
    if (location.usable())
        location.judged = SettingsFolder::judge(userConfigFolder, user, &location.refusal);
    return location;
}

void reportUnusedSettingsFolder(const SettingsLocation &location)
{
    if (location.usable())
        return;
    qCDebug(lcSkirmish) << "Settings folder not used, values stay in memory only:" << location.folder
                        << qUtf8Printable(location.refusal);
}

SettingsFolderListener &settingsFolderListener()
{
    static SettingsFolderListener listener;
    return listener;
}

std::optional<DesktopNotification> unusedSettingsFolderNotice(const SettingsLocation &location)
{
    if (location.usable())
        return std::nullopt;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the folder's name
    // stays as it is.
    return DesktopNotification{NotificationKind::SettingsNotSaved,
                               notificationSummary(NotificationKind::SettingsNotSaved),
                               QCoreApplication::translate("Notification",
                                                           "The settings folder %1 is not used: it is %2. Settings, "
                                                           "commands and the authorization last only until the "
                                                           "window is closed.")
                                   .arg(location.folder, location.refusal),
                               0};
}

const SettingsLocation &settingsLocation(ProgramCopy copy)
{
    // The lambda runs on the first call only, so copy counts only then. settingsFolder() and
    // settingsFilePath() pass the default OwnBuild: an installed copy has to call with Installed
    // before either of them.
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

std::shared_ptr<SettingsFolder> settingsFolder()
{
    return settingsLocation().judged;
}

QString settingsFilePath(const QString &name)
{
    const SettingsLocation &location = settingsLocation();
    return location.usable() ? location.folder + QLatin1Char('/') + name : QString();
}
