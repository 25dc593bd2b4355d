// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>

class QEvent;
class SettingsFolder;

// The one debug line for a settings file that is not written: its values then
// live in memory only. Callers write it once per file and reason.
void reportSettingsFileNotWritten(const QString &path, const QString &reason);

// "key.txt" (or any file the client only reads) at path, when the ownership
// rule takes it as a file of the user's (judgeUsersFile); otherwise settings
// that live in memory and start empty, with the reason on the debug output (a
// missing file is no fault and goes unreported). An empty path gives empty
// settings silently.
QSettings *readOnlySettings(const QString &path);
// The debug line of a file that is not read and counts as missing.
void reportFileNotRead(const QString &path, const QString &reason);

// One settings file of the client ("verification.ini", "size.ini") in the
// settings folder. The values live in this object; each change is written to
// the file from the event loop (and at the latest when the object is
// deleted), but only while the folder may still be used and the ownership
// rule takes the file (judgeUsersFile): the new content goes into an
// owner-only file made beside it, which is synced and renamed over it. A file
// that cannot be written is reported once per reason until it is written
// again; a folder that can no longer be used is reported by the folder. Its
// values then stay in memory only, and go to the file with the next write
// that succeeds. A null folder (no settings folder in use) keeps the values in
// memory without a word: the folder was reported already.
class SettingsFile : public QSettings
{
public:
    SettingsFile(std::shared_ptr<SettingsFolder> folder, const QString &name);
    // What a new object holds: the file's values, or none, for an owner that
    // reads the file its own way and sets every value (its first write then
    // replaces the file, whatever it held).
    enum class Start { FromFile, Empty };
    // The file at path, in its folder judged as the settings folder is.
    explicit SettingsFile(const QString &path, Start start = Start::FromFile);
    ~SettingsFile() override;

    QString diskPath() const { return path; }

    // Writes the values to the file if they changed since the last write.
    // Returns false when the file was left untouched or could not be written.
    bool writeToDisk();

protected:
    bool event(QEvent *event) override;

private:
    void readFromDisk();
    QVariantMap currentValues() const;
    void reportOnce(const QString &reason);

    std::shared_ptr<SettingsFolder> folder;
    QString path;
    QVariantMap written;
    bool writtenUnknown = false; // the file's values were not read
    NoticeLedger told;           // why it was not written, until it is
};
