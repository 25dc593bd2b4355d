// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class SettingsFolder;

// Which copy of the program runs: one put in place by an install (the Debian
// package, `cmake --install`), or one built or unpacked by the user.
enum class ProgramCopy { Installed, OwnBuild };

// Where the client keeps "verification.ini", "size.ini" and "key.txt".
struct SettingsLocation
{
    SettingsLocation(const QString &folder, bool perUser, const QString &refusal = QString(),
                     std::shared_ptr<SettingsFolder> judged = nullptr)
        : folder(folder),
          perUser(perUser),
          refusal(refusal),
          judged(std::move(judged))
    {}

    QString folder;
    // The files live in the user's own configuration folder, not beside the program.
    bool perUser = false;
    // Why the folder is not used (empty: it is). Then nothing in it is read or
    // written, and every value lives in memory only.
    QString refusal;
    // The folder as it was judged at start; null when the folder is not used.
    std::shared_ptr<SettingsFolder> judged;

    bool usable() const { return refusal.isEmpty(); }
};

// The settings folder as the ownership rule took it at start. Before each
// write it is judged again by its path: while it can no longer be used
// (removed, replaced at its path, opened up to others) nothing is written,
// and that is said once per reason; once the rule takes it again as the same
// folder and a file is written there, its notice is withdrawn, and a later
// loss is news again.
class SettingsFolder
{
public:
    // The folder at path for the user when the ownership rule takes it; null
    // when it is refused, and refusal then says why.
    static std::shared_ptr<SettingsFolder> judge(const QString &path, uid_t user, QString *refusal = nullptr);

    QString path() const { return folderPath; }
    uid_t user() const { return owner; }

    // Why the folder may no longer be used; empty while it may: the rule
    // again, and the path must still lead to the folder taken at start.
    QString currentRefusal() const;
    // Whether the folder may be written now: judged again; a reason not told
    // yet is said (as at start) and told to the listener.
    bool stillUsable();
    // A file was written in it: the folder is used again, and the listener
    // hears so when its loss had been told.
    void used();
    bool lost() const { return !lostReason.isEmpty(); }

private:
    SettingsFolder(const QString &path, uid_t user, dev_t device, ino_t inode);

    QString folderPath;
    uid_t owner;
    dev_t device;
    ino_t inode;
    QString lostReason; // the last judgement's; empty: usable
    NoticeLedger told;
};

// An installed copy always uses userConfigFolder, whoever runs it. A copy of
// the user's own keeps its files beside the program when the ownership rule
// takes the program's folder, and uses userConfigFolder otherwise. A missing
// userConfigFolder is created (with every missing parent) readable and
// writable by its owner only, unless a folder above it is already refused.
SettingsLocation settingsLocationFor(ProgramCopy copy, const QString &programFolder, const QString &userConfigFolder,
                                     uid_t user);

// Says on the debug output that the settings folder is not used and why.
// Nothing for a usable location.
void reportUnusedSettingsFolder(const SettingsLocation &location);
// The notification for the user that the settings folder is not used, and
// why; nothing for a usable location.
std::optional<DesktopNotification> unusedSettingsFolderNotice(const SettingsLocation &location);
// Who hears of the settings folder while the client runs (the window sets it):
// the notice that it can no longer be used, once per reason, and the kind
// whose bubble is withdrawn once it is used again. Empty: nobody.
struct SettingsFolderListener
{
    std::function<void(const DesktopNotification &)> lost;
    std::function<void(NotificationKind)> usedAgain;
};
SettingsFolderListener &settingsFolderListener();

// Chooses the location of this process on the first call, from the program's
// folder and QStandardPaths::AppConfigLocation, names it on the debug output
// and reports a refused folder. Later calls return the same location.
const SettingsLocation &settingsLocation(ProgramCopy copy = ProgramCopy::OwnBuild);

// name inside the location of this process; empty when the folder is not used.
QString settingsFilePath(const QString &name);
// The settings folder of this process; null when the folder is not used.
std::shared_ptr<SettingsFolder> settingsFolder();
