// SPDX-License-Identifier: MIT
#pragma once

#include <QSettings>
#include <QString>
#include <QVariantMap>

#include <sys/types.h>

class QEvent;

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

// The one debug line for a settings file that is not written: its values then
// live in memory only. Callers write it once per file and reason.
void reportSettingsFileNotWritten(const QString &path, const QString &reason);

// "key.txt" (or any file the client only reads) at path, when
// checkSettingsPath allows it; otherwise settings that live in memory and
// start empty, with the reason on the debug output (a missing file is no
// fault and goes unreported). An empty path gives empty settings silently.
QSettings *readOnlySettings(const QString &path);
// The debug line of a file that is not read and counts as missing.
void reportFileNotRead(const QString &path, const QString &reason);

// One settings file of the client ("verification.ini", "size.ini"). The values
// live in this object; each change is written to the file at path from the
// event loop (and at the latest when the object is deleted), but only while
// checkSettingsPath allows it, and always so that the file, and the temporary
// file a rewrite goes through, are readable and writable by their owner only.
// A file that cannot be written is reported once per reason; its values then
// stay in memory only. An empty path (no settings folder in use) keeps the
// values in memory without a word: the folder was reported already.
class SettingsFile : public QSettings
{
public:
    explicit SettingsFile(const QString &path);
    ~SettingsFile() override;

    QString diskPath() const { return path; }

    // Writes the values to the file if they changed since the last write.
    // Returns false when the file was left untouched or could not be written.
    bool writeToDisk();

protected:
    bool event(QEvent *event) override;

private:
    QVariantMap currentValues() const;
    void reportOnce(const QString &reason);

    QString path;
    QVariantMap written;
    QString reportedReason;
};
