// SPDX-License-Identifier: MIT
#include "app/configlookup.h"

#include "app/ownershiprule.h"
#include "app/settingsfiles.h"
#include "app/settingslocation.h"

#include <QDir>
#include <QFileInfo>

#include <QSettings>

#include <unistd.h>

QStringList systemConfigFolders(const QString &xdgConfigDirs)
{
    QStringList folders;
    // An entry keeps its place in the list. With "/etc/xdg/:conf::/opt/cfg" the split drops the
    // empty entry, "conf" is ignored as relative and cleanPath takes off the trailing slash, which
    // leaves "/etc/xdg" and "/opt/cfg".
    for (const QString &entry : xdgConfigDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders.append(QDir::cleanPath(entry));
    }
    // Reached as well when the variable is set but holds nothing except relative entries.
    if (folders.isEmpty())
        folders.append(QStringLiteral("/etc/xdg"));
    return folders;
}

QStringList systemConfigFoldersOfProcess()
{
    return systemConfigFolders(qEnvironmentVariable("XDG_CONFIG_DIRS"));
}

bool isTrustedSystemFile(const QString &path, uid_t user)
{
    // A missing file and a refused one both give false here; a caller that needs the reason asks
    // judgeProvidedFile itself.
    return judgeProvidedFile(path, user).taken();
}

namespace {

// "<folder>/skirmish/<name>" in the first of systemFolders where
// isTrustedSystemFile takes it; empty when none does.
QString trustedSystemFile(const QStringList &systemFolders, const QString &name, uid_t user)
{
    // A file that is refused does not end the search: the next folder still gets its turn, and the
    // refusal goes unreported.
    for (const QString &folder : systemFolders) {
        const QString path = folder + QStringLiteral("/skirmish/") + name;
        if (isTrustedSystemFile(path, user))
            return path;
    }
    return QString();
}

} // namespace

CertificateLookup lookUpVerificationCertificate(const SettingsLocation &location, const QStringList &systemFolders,
                                                uid_t user)
{
    // A relative name, which the ownership walk resolves against the current directory, so the
    // answer holds only as long as the process stays in that directory.
    const QString name = QStringLiteral("veri.cer");
    CertificateLookup lookup;
    const auto refuse = [&lookup](const QString &path, const QString &reason) {
        lookup.refusals.append(QStringLiteral("\"%1\" refused: %2").arg(QFileInfo(path).absoluteFilePath(), reason));
    };
    const OwnershipVerdict working = judgeProvidedFile(name, user);
    if (working.taken()) {
        lookup.path = name;
        return lookup;
    }
    // A copy that is simply absent is no refusal; only one that exists and fails the rule is
    // noted.
    if (working.exists)
        refuse(name, working.refusal);

    const QString inSettingsFolder = location.folder + QLatin1Char('/') + name;
    if (location.perUser && location.usable()) {
        // Read where it was judged: its links followed.
        if (const OwnershipVerdict own = judgeUsersFile(inSettingsFolder, user); own.taken()) {
            lookup.path = own.reached;
            return lookup;
        }
    }
    // The first copy taken ends the search, but refusals gathered before it stay in the result, so
    // a caller can report them even when path is set.
    for (const QString &folder : systemFolders) {
        const QString administrators = folder + QStringLiteral("/skirmish/") + name;
        const OwnershipVerdict provided = judgeProvidedFile(administrators, user);
        if (provided.taken()) {
            lookup.path = administrators;
            return lookup;
        }
        if (provided.exists)
            refuse(administrators, provided.refusal);
    }
    // A refused copy is not read, not even as the first place looked.
    lookup.path = working.exists ? QString() : name;
    return lookup;
}

QString verificationCertificatePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    // The effective user is the one judged, since the kernel checks file access against it rather
    // than the real user.
    return lookUpVerificationCertificate(location, systemFolders, ::geteuid()).path;
}

CommandFileLookup lookUpCommandFile(const SettingsLocation &location, const QStringList &systemFolders, uid_t user)
{
    CommandFileLookup lookup;
    if (location.usable()) {
        // Set before the file is judged, so that path still names the user's own place when
        // neither copy can be read.
        lookup.path = location.folder + QStringLiteral("/key.txt");
        // When the folder passes but holds no key.txt, the verdict is not taken and its refusal is
        // empty, so nothing is reported later.
        const OwnershipVerdict own = judgeUsersFile(lookup.path, user);
        if (own.taken()) {
            lookup.readFrom = own.reached;
            return lookup;
        }
        // Something the user's own folder holds under that name but that is
        // not read (a FIFO would hold the window up for ever) counts as missing.
        lookup.ownRefusal = own.refusal;
    }
    // ownRefusal is kept when this copy steps in: with a FIFO as the user's key.txt, the
    // administrator's file is read and "a FIFO" is still there to report.
    if (const QString administrators = trustedSystemFile(systemFolders, QStringLiteral("key.txt"), user);
        !administrators.isEmpty()) {
        lookup.path = administrators;
        lookup.readFrom = administrators;
    }
    return lookup;
}

QString commandFilePath(const SettingsLocation &location, const QStringList &systemFolders)
{
    return lookUpCommandFile(location, systemFolders, ::geteuid()).path;
}

// The settings object created here has no parent, so deleting it falls to the caller.
QSettings *openCommandFile(const SettingsLocation &location, const QStringList &systemFolders)
{
    const CommandFileLookup lookup = lookUpCommandFile(location, systemFolders, ::geteuid());
    if (!lookup.ownRefusal.isEmpty())
        reportFileNotRead(location.folder + QStringLiteral("/key.txt"), lookup.ownRefusal);
    // With nothing to read the buttons start from empty settings.
    return lookup.readFrom.isEmpty() ? readOnlySettings(QString())
                                     : new QSettings(lookup.readFrom, QSettings::IniFormat);
}
