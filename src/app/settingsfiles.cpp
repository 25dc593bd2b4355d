// SPDX-License-Identifier: MIT
#include "app/settingsfiles.h"

#include "base/logging.h"

#include <QAtomicInt>
#include <QEvent>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kindOfNonRegular(mode_t mode)
{
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    return QStringLiteral("not a regular file");
}

SettingsPathCheck refused(const QString &reason)
{
    SettingsPathCheck check;
    check.refusal = reason;
    return check;
}

SettingsPathCheck writable(bool exists)
{
    SettingsPathCheck check;
    check.writable = true;
    check.exists = exists;
    return check;
}

constexpr mode_t ownerOnlyMode = S_IRUSR | S_IWUSR;

// Gives an existing regular file the owner-only mode, or creates the missing
// file with that mode from the start. The file is opened without blocking and
// checked again once open, so nothing but a regular file ever has its mode changed.
bool makeOwnerOnly(const QString &path, bool exists)
{
    const QByteArray native = QFile::encodeName(path);
    if (!exists) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnlyMode);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST)
            return false;
        // Someone made it in between: treat it as any existing file.
        if (!checkSettingsPath(path).writable)
            return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && ((opened.st_mode & 07777) == ownerOnlyMode || ::fchmod(fd, ownerOnlyMode) == 0);
    ::close(fd);
    return ok;
}

// A path below a resource folder that does not exist: nothing can ever be
// created there, so a QSettings on it keeps its values in memory only.
QString inMemoryPath(const QString &diskPath)
{
    static QAtomicInt next;
    const QString name = diskPath.section(QLatin1Char('/'), -1);
    return QStringLiteral(":/settings-in-memory/%1/").arg(next.fetchAndAddRelaxed(1))
        + (name.isEmpty() ? QStringLiteral("settings") : name);
}

// Umask 077 for the lifetime of a rewrite: a temporary file, or a file that
// was removed in the meantime, is created owner-only.
class OwnerOnlyUmask
{
public:
    OwnerOnlyUmask() : previous(::umask(S_IRWXG | S_IRWXO)) {}
    ~OwnerOnlyUmask() { ::umask(previous); }

private:
    mode_t previous;
};

} // namespace

SettingsPathCheck checkSettingsPath(const QString &path, uid_t user)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat entry;
    if (::lstat(native.constData(), &entry) != 0)
        return errno == ENOENT ? writable(false) : refused(QStringLiteral("a path that cannot be examined"));
    if (S_ISREG(entry.st_mode))
        return entry.st_uid == user ? writable(true) : refused(QStringLiteral("a file of another user"));
    if (!S_ISLNK(entry.st_mode))
        return refused(kindOfNonRegular(entry.st_mode));

    struct stat target;
    if (::stat(native.constData(), &target) != 0)
        return refused(QStringLiteral("a link to nothing"));
    if (!S_ISREG(target.st_mode))
        return refused(QStringLiteral("a link to ") + kindOfNonRegular(target.st_mode));
    if (target.st_uid != user)
        return refused(QStringLiteral("a link to a file of another user"));
    return writable(true);
}

SettingsPathCheck checkSettingsPath(const QString &path)
{
    return checkSettingsPath(path, ::geteuid());
}

QSettings *readOnlySettings(const QString &path)
{
    if (path.isEmpty())
        return new QSettings(inMemoryPath(path), QSettings::IniFormat);
    const SettingsPathCheck check = checkSettingsPath(path);
    if (check.writable && check.exists)
        return new QSettings(path, QSettings::IniFormat);
    if (!check.writable)
        reportFileNotRead(path, check.refusal);
    return new QSettings(inMemoryPath(path), QSettings::IniFormat);
}

void reportFileNotRead(const QString &path, const QString &reason)
{
    qCDebug(lcSkirmish) << "File not read, taken as missing:" << path << qUtf8Printable(reason);
}

void reportSettingsFileNotWritten(const QString &path, const QString &reason)
{
    qCDebug(lcSkirmish) << "Settings file not written, its values stay in memory only:" << path << reason;
}

SettingsFile::SettingsFile(const QString &path) : QSettings(inMemoryPath(path), QSettings::IniFormat), path(path)
{
    if (path.isEmpty())
        return;
    const SettingsPathCheck check = checkSettingsPath(path);
    if (!check.writable) {
        reportOnce(check.refusal);
        return;
    }
    if (!check.exists)
        return;
    // A file from an older run may still be readable by others.
    if (!makeOwnerOnly(path, true))
        reportOnce(QStringLiteral("a file that cannot be made owner-only"));
    const QSettings disk(path, QSettings::IniFormat);
    for (const QString &key : disk.allKeys())
        setValue(key, disk.value(key));
    written = currentValues();
}

SettingsFile::~SettingsFile()
{
    writeToDisk();
}

bool SettingsFile::writeToDisk()
{
    // The values are gathered from the top level: inside a group the next
    // request (or the deletion) writes them.
    if (!group().isEmpty())
        return false;
    const QVariantMap values = currentValues();
    if (values == written)
        return true;
    if (path.isEmpty())
        return false;
    const SettingsPathCheck check = checkSettingsPath(path);
    if (!check.writable) {
        reportOnce(check.refusal);
        return false;
    }
    const OwnerOnlyUmask umask;
    if (!makeOwnerOnly(path, check.exists)) {
        reportOnce(QStringLiteral("a file that cannot be made owner-only"));
        return false;
    }
    QSettings disk(path, QSettings::IniFormat);
    disk.clear();
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        disk.setValue(value.key(), value.value());
    disk.sync();
    if (disk.status() != QSettings::NoError) {
        reportOnce(QStringLiteral("a file that cannot be written"));
        return false;
    }
    written = values;
    reportedReason.clear();
    return true;
}

bool SettingsFile::event(QEvent *event)
{
    // QSettings asks for this shortly after each change.
    if (event->type() == QEvent::UpdateRequest)
        writeToDisk();
    return QSettings::event(event);
}

QVariantMap SettingsFile::currentValues() const
{
    QVariantMap values;
    for (const QString &key : allKeys())
        values.insert(key, value(key));
    return values;
}

void SettingsFile::reportOnce(const QString &reason)
{
    if (reason == reportedReason)
        return;
    reportedReason = reason;
    reportSettingsFileNotWritten(path, reason);
}
