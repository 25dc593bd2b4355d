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

// "veri.cer" in the working directory; a per-user copy falls back to the one
// in its settings folder when the working directory has none (a program
// started from the desktop menu runs in the home folder).
QString verificationCertificatePath(const SettingsLocation &location);
