#pragma once

#include <QString>

// Where the client keeps "verification.ini", "size.ini" and "key.txt".
struct SettingsLocation
{
    QString folder;
    // An installed copy: the program's folder is not the user's to write, so
    // the files live in the user's own configuration folder.
    bool perUser = false;
};

// A copy whose program folder the user can write keeps its files there, as it
// always has. Otherwise they go to userConfigFolder, which is created (with
// every missing parent) readable and writable by its owner only.
SettingsLocation settingsLocationFor(const QString &programFolder, const QString &userConfigFolder);

// The location of this process, chosen on the first call from the program's
// folder and QStandardPaths::AppConfigLocation; that call names the folder on
// the debug output.
const SettingsLocation &settingsLocation();

// name inside the location of this process.
QString settingsFilePath(const QString &name);

// "veri.cer": the one in the working directory; else, for a per-user copy,
// the one in its settings folder (a program started from the desktop menu
// runs in the home folder); else the one an administrator put in a folder of
// systemFolders ("<folder>/skirmish/veri.cer"). With none of them, the one
// in the working directory, the first place looked.
QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders);

// "key.txt": the one in the settings folder, which is always the user's own
// choice; else the first one an administrator put in a folder of
// systemFolders (the package's starter commands). With none, the settings
// folder's (which reads as empty: the client never creates it).
QString commandFilePath(const SettingsLocation &location, const QStringList &systemFolders);

// The folders of this process's $XDG_CONFIG_DIRS.
QStringList systemConfigFoldersOfProcess();
