// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

class SettingsFolder;

// Which copy of the program runs: one put in place by an install (the Debian
// package, `cmake --install`), or one built or unpacked by the user.
enum class ProgramCopy { Installed, OwnBuild };

// Where the client keeps "verification.ini", "size.ini" and "key.txt".
struct SettingsLocation
{
    SettingsLocation(const QString &folder, bool perUser, const QString &refusal = QString(),
                     std::shared_ptr<SettingsFolder> held = nullptr)
        : folder(folder),
          perUser(perUser),
          refusal(refusal),
          held(std::move(held))
    {}

    QString folder;
    // The files live in the user's own configuration folder, not beside the program.
    bool perUser = false;
    // Why the folder is not used (empty: it is). Then nothing in it is read or
    // written, and every value lives in memory only.
    QString refusal;
    // The folder as it was judged, held open while the client runs; null when
    // the folder is not used.
    std::shared_ptr<SettingsFolder> held;

    bool usable() const { return refusal.isEmpty(); }
};

// The settings folder as it was judged, held open as a directory descriptor.
// Every file in it is read and written relative to that descriptor, so a link
// on the way to the folder that is pointed elsewhere later cannot redirect a
// read or a write. Before each write the folder is judged again; once it can
// no longer be used (removed, replaced at its path, opened up to others) it
// stays unused, and that is said once.
class SettingsFolder
{
public:
    // Opens the folder at path for the user and judges it as folderRefusal
    // does. Null when it is refused; refusal then says why.
    static std::shared_ptr<SettingsFolder> open(const QString &path, uid_t user, QString *refusal = nullptr);
    ~SettingsFolder();
    SettingsFolder(const SettingsFolder &) = delete;
    SettingsFolder &operator=(const SettingsFolder &) = delete;

    QString path() const { return folderPath; }
    uid_t user() const { return owner; }
    int descriptor() const { return fd; }
    // name inside the held folder as a path that Qt's file classes can open:
    // the kernel resolves it through the descriptor, never through the
    // folder's path.
    QString anchoredPath(const QString &name) const;

    // Why the folder may no longer be used; empty while it may. Judged again
    // on every call: the held folder itself, every folder above it, and the
    // path, which must still lead to the held folder through folders and
    // links nobody else can change.
    QString currentRefusal() const;
    // Whether the folder may still be written: judged again until it fails
    // once; the first failure is said (as at start) and is final.
    bool stillUsable();
    bool lost() const { return !lostReason.isEmpty(); }

private:
    SettingsFolder(const QString &path, uid_t user, int fd, const struct stat &opened);

    QString folderPath;
    uid_t owner;
    int fd;
    dev_t device;
    ino_t inode;
    QString lostReason;
};

// Why folder may not hold the files of the user uid; empty when it may. The
// folder (the one a link reaches) must belong to uid and be writable by
// nobody else; every folder above it must belong to uid or root and be
// writable by nobody else, or be sticky (as /tmp is), so that no other user
// can move the folder away and put one of their own in its place. The path
// as written counts as well: every folder it passes through must be one that
// the folder above may stand in (a folder others can write and that is not
// sticky lets them replace what follows), and every link on it must belong
// to uid or root.
QString folderRefusal(const QString &folder, uid_t user);

// An installed copy always uses userConfigFolder, whoever runs it. A copy of
// the user's own keeps its files beside the program when folderRefusal allows
// the program's folder, and uses userConfigFolder otherwise. A missing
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
// Who is told, once, when the settings folder can no longer be used while the
// client runs (the window sets it to show the notice); empty: nobody.
using SettingsFolderLostListener = std::function<void(const DesktopNotification &)>;
SettingsFolderLostListener &settingsFolderLostListener();

// Chooses the location of this process on the first call, from the program's
// folder and QStandardPaths::AppConfigLocation, names it on the debug output
// and reports a refused folder. Later calls return the same location.
const SettingsLocation &settingsLocation(ProgramCopy copy = ProgramCopy::OwnBuild);

// name inside the location of this process; empty when the folder is not used.
QString settingsFilePath(const QString &name);
// The held settings folder of this process; null when the folder is not used.
std::shared_ptr<SettingsFolder> settingsFolder();
