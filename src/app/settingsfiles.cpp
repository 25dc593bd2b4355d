// SPDX-License-Identifier: MIT
#include "app/settingsfiles.h"

#include "app/settingslocation.h"
#include "base/logging.h"

#include <QAtomicInt>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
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

// Gives the regular file name of the held folder the owner-only mode. The
// file is opened without following a link and without blocking, and checked
// again once open, so nothing but a regular file of the user ever has its mode
// changed.
bool makeOwnerOnly(const SettingsFolder &folder, const QString &name)
{
    const int fd = ::openat(folder.descriptor(), QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == folder.user()
        && ((opened.st_mode & 07777) == ownerOnlyMode || ::fchmod(fd, ownerOnlyMode) == 0);
    ::close(fd);
    return ok;
}

// Writes values to name in the held folder: into a new owner-only file beside
// it (made there by this call, never one that stood before), which then takes
// the name's place. Empty on success, else why not.
QString replaceFileContent(const SettingsFolder &folder, const QString &name, const QVariantMap &values)
{
    QString temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary =
            QStringLiteral(".%1.%2").arg(name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        fd = ::openat(folder.descriptor(), QFile::encodeName(temporary).constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnlyMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return QStringLiteral("a folder where no file can be made");
    ::close(fd);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    bool ok;
    {
        // Qt's INI writer fills the new file, reached through the held folder.
        QSettings disk(folder.anchoredPath(temporary), QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            disk.setValue(value.key(), value.value());
        disk.sync();
        ok = disk.status() == QSettings::NoError;
    }
    ok = ok && makeOwnerOnly(folder, temporary);
    if (ok) {
        const int written =
            ::openat(folder.descriptor(), nativeTemporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        ok = written >= 0 && ::fsync(written) == 0;
        if (written >= 0)
            ::close(written);
    }
    ok = ok
        && ::renameat(folder.descriptor(), nativeTemporary.constData(), folder.descriptor(),
                      QFile::encodeName(name).constData())
            == 0;
    if (!ok) {
        ::unlinkat(folder.descriptor(), nativeTemporary.constData(), 0);
        return QStringLiteral("a file that cannot be written");
    }
    return QString();
}

SettingsPathCheck checkEntry(int folder, const QByteArray &name, uid_t user, bool linked)
{
    struct stat entry;
    if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return refused(QStringLiteral("a path that cannot be examined"));
        return linked ? refused(QStringLiteral("a link to nothing")) : writable(false);
    }
    const QString link = linked ? QStringLiteral("a link to ") : QString();
    if (S_ISREG(entry.st_mode))
        return entry.st_uid == user ? writable(true) : refused(link + QStringLiteral("a file of another user"));
    if (S_ISLNK(entry.st_mode) && linked)
        return refused(QStringLiteral("a link to a link"));
    if (!S_ISLNK(entry.st_mode))
        return refused(link + kindOfNonRegular(entry.st_mode));
    return writable(true);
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

SettingsTarget settingsTarget(const std::shared_ptr<SettingsFolder> &folder, const QString &name)
{
    const QByteArray native = QFile::encodeName(name);
    SettingsTarget target{checkEntry(folder->descriptor(), native, folder->user(), false), folder, name};
    struct stat entry;
    if (!target.check.writable || ::fstatat(folder->descriptor(), native.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISLNK(entry.st_mode))
        return target;

    // A link of the user's (only the user can write the held folder): the file
    // it reaches is used when its folder passes as the settings folder does.
    char reached[PATH_MAX];
    const ssize_t length = ::readlinkat(folder->descriptor(), native.constData(), reached, sizeof reached);
    if (length <= 0 || length == ssize_t(sizeof reached))
        return {refused(QStringLiteral("a link that cannot be followed")), folder, name};
    const QString reachedPath = QFile::decodeName(QByteArray(reached, int(length)));
    const QFileInfo reachedFile(QDir(folder->path()).absoluteFilePath(reachedPath));
    QString refusal;
    const std::shared_ptr<SettingsFolder> reachedFolder =
        SettingsFolder::open(reachedFile.absolutePath(), folder->user(), &refusal);
    if (!reachedFolder) {
        return {refused(refusal == QLatin1String("a folder that does not exist")
                            ? QStringLiteral("a link to nothing")
                            : QStringLiteral("a link into %1").arg(refusal)),
                folder, name};
    }
    return {checkEntry(reachedFolder->descriptor(), QFile::encodeName(reachedFile.fileName()), folder->user(), true),
            reachedFolder, reachedFile.fileName()};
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

QSettings *readOnlySettings(const std::shared_ptr<SettingsFolder> &folder, const QString &name)
{
    if (!folder)
        return new QSettings(inMemoryPath(name), QSettings::IniFormat);
    const SettingsTarget target = settingsTarget(folder, name);
    if (target.check.writable && target.check.exists)
        return new QSettings(target.folder->anchoredPath(target.name), QSettings::IniFormat);
    const QString shown = folder->path() + QLatin1Char('/') + name;
    if (!target.check.writable)
        reportFileNotRead(shown, target.check.refusal);
    return new QSettings(inMemoryPath(shown), QSettings::IniFormat);
}

void reportFileNotRead(const QString &path, const QString &reason)
{
    qCDebug(lcSkirmish) << "File not read, taken as missing:" << path << qUtf8Printable(reason);
}

void reportSettingsFileNotWritten(const QString &path, const QString &reason)
{
    qCDebug(lcSkirmish) << "Settings file not written, its values stay in memory only:" << path << reason;
}

namespace {

// The folder of path, held, or null when it may not hold settings files
// (refusal then says why).
std::shared_ptr<SettingsFolder> folderOf(const QString &path, QString *refusal)
{
    return path.isEmpty() ? nullptr : SettingsFolder::open(QFileInfo(path).absolutePath(), ::geteuid(), refusal);
}

} // namespace

SettingsFile::SettingsFile(const QString &path, Start start) : SettingsFile(nullptr, QFileInfo(path).fileName())
{
    this->path = path;
    QString refusal;
    folder = folderOf(path, &refusal);
    if (!folder && !path.isEmpty())
        reportOnce(refusal);
    else if (start == Start::FromFile)
        readFromDisk();
    else
        writtenUnknown = true;
}

SettingsFile::SettingsFile(std::shared_ptr<SettingsFolder> folder, const QString &name)
    : QSettings(inMemoryPath(name), QSettings::IniFormat),
      folder(std::move(folder)),
      name(name),
      path(this->folder ? this->folder->path() + QLatin1Char('/') + name : QString())
{
    readFromDisk();
}

void SettingsFile::readFromDisk()
{
    if (!folder)
        return;
    const SettingsTarget target = settingsTarget(folder, name);
    if (!target.check.writable) {
        reportOnce(target.check.refusal);
        return;
    }
    if (!target.check.exists)
        return;
    // A file from an older run may still be readable by others.
    if (!makeOwnerOnly(*target.folder, target.name))
        reportOnce(QStringLiteral("a file that cannot be made owner-only"));
    const QSettings disk(target.folder->anchoredPath(target.name), QSettings::IniFormat);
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
    if (values == written && !writtenUnknown)
        return true;
    if (!folder || !folder->stillUsable())
        return false;
    const SettingsTarget target = settingsTarget(folder, name);
    if (!target.check.writable) {
        reportOnce(target.check.refusal);
        return false;
    }
    const OwnerOnlyUmask umask;
    const QString failure = replaceFileContent(*target.folder, target.name, values);
    if (!failure.isEmpty()) {
        reportOnce(failure);
        return false;
    }
    written = values;
    writtenUnknown = false;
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
