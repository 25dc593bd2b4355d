// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <sys/types.h>

// Which copy of the program runs: one put in place by an install (the Debian
// package, `cmake --install`), or one built or unpacked by the user.
enum class ProgramCopy { Installed, OwnBuild };

// Where the client keeps "verification.ini", "size.ini" and "key.txt".
struct SettingsLocation
{
    QString folder;
    // The files live in the user's own configuration folder, not beside the program.
    bool perUser = false;
    // Why the folder is not used (empty: it is). Then nothing in it is read or
    // written, and every value lives in memory only.
    QString refusal;

    bool usable() const { return refusal.isEmpty(); }
};

// Why folder may not hold the files of the user uid; empty when it may. The
// folder (the one a link reaches) must belong to uid and be writable by
// nobody else; every folder above it must belong to uid or root and be
// writable by nobody else, or be sticky (as /tmp is), so that no other user
// can move the folder away and put one of their own in its place.
QString folderRefusal(const QString &folder, uid_t user);

// An installed copy always uses userConfigFolder, whoever runs it. A copy of
// the user's own keeps its files beside the program when folderRefusal allows
// the program's folder, and uses userConfigFolder otherwise. A missing
// userConfigFolder is created (with every missing parent) readable and
// writable by its owner only, unless a folder above it is already refused.
SettingsLocation settingsLocationFor(ProgramCopy copy, const QString &programFolder, const QString &userConfigFolder,
                                     uid_t user);

// Says once, on the debug output and as a desktop notification, that the
// settings folder is not used and why. Nothing for a usable location.
void reportUnusedSettingsFolder(const SettingsLocation &location);

// Chooses the location of this process on the first call, from the program's
// folder and QStandardPaths::AppConfigLocation, names it on the debug output
// and reports a refused folder. Later calls return the same location.
const SettingsLocation &settingsLocation(ProgramCopy copy = ProgramCopy::OwnBuild);

// name inside the location of this process; empty when the folder is not used.
QString settingsFilePath(const QString &name);
