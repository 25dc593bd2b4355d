// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <memory>

#include <sys/types.h>

class QEvent;
class SettingsFolder;

// What the client may do at the path of one of its files ("verification.ini",
// "size.ini", "key.txt"). It reads, writes and changes the mode of only a
// regular file of the user, a path where nothing stands yet (then created
// owner-only), or a symbolic link to a regular file of the user. Anything else
// (another user's file, a device, a FIFO, a socket, a directory, a link to
// someone else's file or to nothing) is left untouched: neither read nor
// written nor changed.
struct SettingsPathCheck
{
    bool writable = false;
    bool exists = false;
    QString refusal; // why the path is left untouched, for the debug line
};
SettingsPathCheck checkSettingsPath(const QString &path, uid_t user);
// For the user who runs the client.
SettingsPathCheck checkSettingsPath(const QString &path);

// The file a settings file's name stands for inside a held folder: the name
// itself, or, for a link to a regular file of the user, the file it reaches
// (in its folder, held and judged as the settings folder is). Everything is
// looked at relative to the held folders, without following any other link.
struct SettingsTarget
{
    SettingsPathCheck check;
    std::shared_ptr<SettingsFolder> folder; // where the file is read and written
    QString name;
};
SettingsTarget settingsTarget(const std::shared_ptr<SettingsFolder> &folder, const QString &name);

// The one debug line for a settings file that is not written: its values then
// live in memory only. Callers write it once per file and reason.
void reportSettingsFileNotWritten(const QString &path, const QString &reason);

// "key.txt" (or any file the client only reads) at path, when
// checkSettingsPath allows it; otherwise settings that live in memory and
// start empty, with the reason on the debug output (a missing file is no
// fault and goes unreported). An empty path gives empty settings silently.
QSettings *readOnlySettings(const QString &path);
// The same for name in a held folder (read through it); a null folder gives
// empty settings silently.
QSettings *readOnlySettings(const std::shared_ptr<SettingsFolder> &folder, const QString &name);
// The debug line of a file that is not read and counts as missing.
void reportFileNotRead(const QString &path, const QString &reason);

// One settings file of the client ("verification.ini", "size.ini") in a held
// folder. The values live in this object; each change is written to the file
// from the event loop (and at the latest when the object is deleted), but only
// while the folder may still be used and settingsTarget allows it: a new
// owner-only file is written beside it, relative to the held folder, and
// renamed over it. A file that cannot be written is reported once per reason;
// a folder that can no longer be used is reported once by the folder. Its
// values then stay in memory only. A null folder (no settings folder in use)
// keeps the values in memory without a word: the folder was reported already.
class SettingsFile : public QSettings
{
public:
    SettingsFile(std::shared_ptr<SettingsFolder> folder, const QString &name);
    // What a new object holds: the file's values, or none, for an owner that
    // reads the file its own way and sets every value (its first write then
    // replaces the file, whatever it held).
    enum class Start { FromFile, Empty };
    // The file at path, in its folder held and judged as the settings folder is.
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
    QString name;
    QString path;
    QVariantMap written;
    bool writtenUnknown = false; // the file's values were not read
    QString reportedReason;
};
