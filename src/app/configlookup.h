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

// A file in a system folder is used when it exists and the ownership rule
// takes it as a file provided for user (judgeProvidedFile): a regular file of
// user or root that nobody else can write, in a folder nobody else can write.
// Anyone else could put their own commands or their own certificate
// authorities in front of every user.
bool isTrustedSystemFile(const QString &path, uid_t user);

// Which "veri.cer" the stream reads, and the copies passed over on the way.
struct CertificateLookup
{
    // The copy to read; the working directory's ("veri.cer") when there is
    // none at all, empty when the only ones there are were refused.
    QString path;
    // Each copy passed over, as "\"<absolute path>\" refused: <reason>".
    QStringList refusals;
};

// "veri.cer": the one in the working directory when the ownership rule takes
// it as a provided file; else, for a per-user copy whose folder is usable, the
// one in its settings folder when the rule takes it as the user's (a program
// started from the desktop menu runs in the home folder); else the one an
// administrator put in a folder of systemFolders ("<folder>/skirmish/veri.cer")
// that the rule takes.
CertificateLookup lookUpVerificationCertificate(const SettingsLocation &location, const QStringList &systemFolders,
                                                uid_t user);
// The path of lookUpVerificationCertificate for the user who runs the client.
QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders);

// Which "key.txt" the buttons come from.
struct CommandFileLookup
{
    // The one in the settings folder when the ownership rule takes it as the
    // user's (the user's own file always wins); else the first one an
    // administrator put in a folder of systemFolders (the package's starter
    // commands). With none, the settings folder's (which reads as empty: the
    // client never creates it); empty when the settings folder is not used
    // and no administrator's file is there.
    QString path;
    // Where it is read (its links followed); empty: nothing to read.
    QString readFrom;
    // Why what stands in the settings folder under that name is not read (a
    // FIFO, another user's file); empty when nothing was refused.
    QString ownRefusal;
};
CommandFileLookup lookUpCommandFile(const SettingsLocation &location, const QStringList &systemFolders, uid_t user);
// The path of lookUpCommandFile for the user who runs the client.
QString commandFilePath(const SettingsLocation &location, const QStringList &systemFolders);

// The command file of lookUpCommandFile, opened read-only. A refused file in
// the settings folder counts as missing and is reported.
QSettings *openCommandFile(const SettingsLocation &location, const QStringList &systemFolders);
