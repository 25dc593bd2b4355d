// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSettings;
struct SettingsLocation;

// Which copy of "key.txt" and of "veri.cer" the client reads. Files that an
// administrator provides for every user are found the way the XDG base
// directory rules find configuration: the user's own folder first, then each
// folder of $XDG_CONFIG_DIRS in its order.

// The folders of $XDG_CONFIG_DIRS (its value given), in order of preference;
// "/etc/xdg" when it is unset or empty. Relative entries are ignored, as the
// rules ask.
QStringList systemConfigFolders(const QString &xdgConfigDirs);
// The folders of this process's $XDG_CONFIG_DIRS.
QStringList systemConfigFoldersOfProcess();

// A file in a system folder is used when it is a regular file (a link is
// judged by what it reaches) that neither its group nor others can write,
// in a folder that neither its group nor others can write, and both belong
// to root or to user. Anyone else could put their own commands or their own
// certificate authorities in front of every user.
bool isTrustedSystemFile(const QString &path, uid_t user);

// "<folder>/skirmish/<name>" in the first of systemFolders where
// isTrustedSystemFile takes it; empty when none does.
QString trustedSystemFile(const QStringList &systemFolders, const QString &name, uid_t user);

// Why the file at path may not decide what the client trusts; empty when it
// may, or when nothing stands there (then exists is false). It must be a
// regular file (a link is judged by what it reaches) of user or root that
// nobody else can write ("writable by others" otherwise), in a folder of user
// or root that nobody else can write.
QString trustRefusal(const QString &path, uid_t user, bool *exists = nullptr);

// Which "veri.cer" the stream reads, and the copies passed over on the way.
struct CertificateLookup
{
    // The copy to read; the working directory's ("veri.cer") when there is
    // none at all, empty when the only ones there are were refused.
    QString path;
    // Each copy passed over, as "\"<absolute path>\" refused: <reason>".
    QStringList refusals;
};

// "veri.cer": the one in the working directory when trustRefusal takes it;
// else, for a per-user copy whose folder is usable, the one in its settings
// folder when it is a regular file of the user (a program started from the
// desktop menu runs in the home folder), read through the held folder; else
// the one an administrator put in a folder of systemFolders
// ("<folder>/skirmish/veri.cer") that trustRefusal takes.
CertificateLookup lookUpVerificationCertificate(const SettingsLocation &location, const QStringList &systemFolders,
                                                uid_t user);
// The path of lookUpVerificationCertificate for the user who runs the client.
QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders);

// The refusals of lookups that have not been told yet in this process; from
// now on they count as told. A refusal is told once, however often the
// stream opens.
QStringList refusalsToTell(const QStringList &refusals);
// Forgets what was told (for tests).
void forgetToldRefusals();

// "key.txt": the one in the settings folder when it is a regular file of the
// user (the user's own file always wins); else the first one an administrator
// put in a folder of systemFolders (the package's starter commands). With
// none, the settings folder's (which reads as empty: the client never creates
// it); empty when the settings folder is not used and no administrator's file
// is there.
QString commandFilePath(const SettingsLocation &location, const QStringList &systemFolders);

// The command file of commandFilePath, opened read-only. Anything else that
// stands in the settings folder under that name (a FIFO, another user's file)
// counts as missing and is reported once.
QSettings *openCommandFile(const SettingsLocation &location, const QStringList &systemFolders);
