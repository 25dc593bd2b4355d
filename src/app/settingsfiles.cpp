// SPDX-License-Identifier: MIT
#include "app/settingsfiles.h"

#include "app/ownershiprule.h"
#include "app/settingslocation.h"
#include "base/logging.h"

#include <QAtomicInt>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t ownerOnlyMode = S_IRUSR | S_IWUSR;

// Gives the regular file the judgement reached the owner-only mode and, when
// asked, puts its content on the disk. Opened without following a link and
// without blocking, and checked again once open, so nothing but a regular
// file of the user ever has its mode changed.
bool makeOwnerOnly(const QString &reached, uid_t user, bool syncToDisk)
{
    const int fd = openReached(reached, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat opened;
    const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == user
        && ((opened.st_mode & 07777) == ownerOnlyMode || ::fchmod(fd, ownerOnlyMode) == 0)
        && (!syncToDisk || ::fsync(fd) == 0);
    ::close(fd);
    return ok;
}

// Whether the INI file at path holds exactly values.
bool holdsValues(const QString &path, const QVariantMap &values)
{
    const QSettings disk(path, QSettings::IniFormat);
    if (disk.status() != QSettings::NoError || disk.allKeys().size() != values.size())
        return false;
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        const QVariant stored = disk.value(value.key());
        // Read back, a number is text.
        if (value->canConvert<QString>() ? stored.toString() != value->toString() : stored != *value)
            return false;
    }
    return true;
}

// Writes values to the file at reached: into a new owner-only file beside it
// (made there by this call, never one that stood before), which is synced and
// then takes the file's place. Nothing of it is left behind when that fails.
// Empty on success, else why not.
QString replaceFileContent(const QString &reached, const QVariantMap &values, uid_t user)
{
    const QFileInfo file(reached);
    const auto freshName = [&file] {
        return QStringLiteral("%1/.%2.%3")
            .arg(file.path(), file.fileName())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    };
    QString temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        temporary = freshName();
        fd = openReached(temporary, O_WRONLY | O_CREAT | O_EXCL, ownerOnlyMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return QStringLiteral("a folder where no file can be made");
    ::close(fd);
    bool ok;
    {
        // Qt's INI writer fills the new file, the format older clients wrote.
        // It replaces the file through one of its own, which takes the
        // owner-only mode of the file it replaces.
        QSettings disk(temporary, QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            disk.setValue(value.key(), value.value());
        disk.sync();
        ok = disk.status() == QSettings::NoError;
    }
    // Qt's INI writer does not report a write that failed (a full disk, a
    // file size limit), and a file cut short would take the whole one's
    // place: the file is read back, under a name Qt has not seen (it keeps
    // what it wrote under the old one).
    const QString readBack = freshName();
    if (ok
        && ::renameat2(AT_FDCWD, QFile::encodeName(temporary).constData(), AT_FDCWD,
                       QFile::encodeName(readBack).constData(), RENAME_NOREPLACE)
            == 0)
        temporary = readBack;
    else
        ok = false;
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    ok = ok && holdsValues(temporary, values) && makeOwnerOnly(temporary, user, true)
        && ::rename(nativeTemporary.constData(), QFile::encodeName(reached).constData()) == 0;
    if (!ok) {
        ::unlink(nativeTemporary.constData());
        return QStringLiteral("a file that cannot be written");
    }
    return QString();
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

} // namespace

QSettings *readOnlySettings(const QString &path)
{
    if (path.isEmpty())
        return new QSettings(inMemoryPath(path), QSettings::IniFormat);
    const OwnershipVerdict file = judgeUsersFile(path, ::geteuid());
    if (file.taken())
        return new QSettings(file.reached, QSettings::IniFormat);
    if (!file.refusal.isEmpty())
        reportFileNotRead(path, file.refusal);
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

SettingsFile::SettingsFile(const QString &path, Start start)
    : QSettings(inMemoryPath(path), QSettings::IniFormat),
      path(path)
{
    writtenUnknown = start == Start::Empty;
    if (path.isEmpty())
        return;
    QString refusal;
    folder = SettingsFolder::judge(QFileInfo(path).absolutePath(), ::geteuid(), &refusal);
    if (!folder)
        reportOnce(refusal);
    else if (start == Start::FromFile)
        readFromDisk();
}

SettingsFile::SettingsFile(std::shared_ptr<SettingsFolder> folder, const QString &name)
    : QSettings(inMemoryPath(name), QSettings::IniFormat),
      folder(std::move(folder)),
      path(this->folder ? this->folder->path() + QLatin1Char('/') + name : QString())
{
    readFromDisk();
}

void SettingsFile::readFromDisk()
{
    if (!folder)
        return;
    const OwnershipVerdict file = judgeUsersFile(path, folder->user());
    if (!file.refusal.isEmpty()) {
        reportOnce(file.refusal);
        return;
    }
    if (!file.exists)
        return;
    // A file from an older run may still be readable by others.
    if (!makeOwnerOnly(file.reached, folder->user(), false))
        reportOnce(QStringLiteral("a file that cannot be made owner-only"));
    const QSettings disk(file.reached, QSettings::IniFormat);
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
    const OwnershipVerdict file = judgeUsersFile(path, folder->user());
    if (!file.refusal.isEmpty()) {
        reportOnce(file.refusal);
        return false;
    }
    const QString failure = replaceFileContent(file.reached, values, folder->user());
    if (!failure.isEmpty()) {
        reportOnce(failure);
        return false;
    }
    written = values;
    writtenUnknown = false;
    told.end(NotificationKind::SettingsNotSaved);
    folder->used();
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
    if (told.tell(NotificationKind::SettingsNotSaved, reason))
        reportSettingsFileNotWritten(path, reason);
}
