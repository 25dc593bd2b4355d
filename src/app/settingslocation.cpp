// SPDX-License-Identifier: MIT
#include "app/settingslocation.h"

#include "base/logging.h"
#include "base/notificationpolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t writableByOthers = S_IWGRP | S_IWOTH;

// Creates folder and its missing parents, each owner-only, as the XDG base
// directory rules ask for configuration folders. Existing folders keep their mode.
void makeOwnerOnlyPath(const QString &absolute)
{
    QStringList missing;
    for (QString path = absolute; !QFileInfo::exists(path); path = QFileInfo(path).path()) {
        missing.prepend(path);
        if (QFileInfo(path).path() == path)
            break;
    }
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString &path : missing)
        QDir().mkdir(path, ownerOnly);
}

// The nearest folder of path (itself included) that exists.
QString nearestExisting(const QString &absolute)
{
    QString path = absolute;
    while (!QFileInfo::exists(path) && QFileInfo(path).path() != path)
        path = QFileInfo(path).path();
    return path;
}

QString modeText(mode_t mode)
{
    return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

QString nativeText(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// Why a folder may not stand above the settings folder (or above a file of
// it): it must belong to the user or root and be writable by nobody else,
// unless sticky.
QString refusalAsAbove(const struct stat &status, const QString &shown, uid_t user)
{
    if (status.st_uid != user && status.st_uid != 0)
        return QStringLiteral("a folder above it that belongs to another user (%1)").arg(shown);
    if ((status.st_mode & writableByOthers) && !(status.st_mode & S_ISVTX))
        return QStringLiteral("a folder above it that others can write (%1, mode %2)")
            .arg(shown, modeText(status.st_mode));
    return QString();
}

// Why a folder may not be the settings folder itself.
QString refusalAsSettingsFolder(const struct stat &status, const QString &shown, uid_t user)
{
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("not a folder");
    if (status.st_uid != user)
        return QStringLiteral("a folder of another user (%1)").arg(shown);
    if (status.st_mode & writableByOthers)
        return QStringLiteral("a folder that others can write (%1, mode %2)").arg(shown, modeText(status.st_mode));
    return QString();
}

// Follows the absolute path as the kernel would, judging every folder it
// passes through and every link it follows; the last folder is judged as the
// settings folder itself when asSettingsFolder, else as a folder above it.
// reached receives the last folder's status. Empty when all of it may stand.
QString pathRefusal(const QString &absolute, uid_t user, bool asSettingsFolder, struct stat *reached)
{
    QList<QByteArray> pending = QFile::encodeName(QDir::cleanPath(absolute)).split('/');
    QByteArray current = "/";
    struct stat status;
    if (::lstat("/", &status) != 0)
        return QStringLiteral("a folder above it that cannot be examined (/)");
    int linksFollowed = 0;
    while (true) {
        while (!pending.isEmpty() && (pending.first().isEmpty() || pending.first() == "."))
            pending.removeFirst();
        if (pending.isEmpty()) {
            if (reached)
                *reached = status;
            return asSettingsFolder ? refusalAsSettingsFolder(status, nativeText(current), user)
                                    : refusalAsAbove(status, nativeText(current), user);
        }
        // The folder reached so far lies on the way: it must not let others
        // replace what follows.
        const QString above = refusalAsAbove(status, nativeText(current), user);
        if (!above.isEmpty())
            return above;
        const QByteArray name = pending.takeFirst();
        if (name == "..") {
            current = current.left(qMax(1, int(current.lastIndexOf('/'))));
        } else {
            const QByteArray next = current == "/" ? "/" + name : current + "/" + name;
            if (::lstat(next.constData(), &status) != 0) {
                return pending.isEmpty()
                    ? QStringLiteral("a folder that does not exist")
                    : QStringLiteral("a folder above it that cannot be examined (%1)").arg(nativeText(next));
            }
            if (S_ISLNK(status.st_mode)) {
                // Whoever owns a link may point it elsewhere at any time.
                if (status.st_uid != user && status.st_uid != 0)
                    return QStringLiteral("a link on its path that belongs to another user (%1)").arg(nativeText(next));
                char target[PATH_MAX];
                const ssize_t length = ::readlink(next.constData(), target, sizeof target);
                if (length <= 0 || length == ssize_t(sizeof target) || ++linksFollowed > 40)
                    return QStringLiteral("a link on its path that cannot be followed (%1)").arg(nativeText(next));
                const QByteArray targetPath(target, int(length));
                pending = targetPath.split('/') + pending;
                if (targetPath.startsWith('/'))
                    current = "/";
            } else if (!S_ISDIR(status.st_mode)) {
                return pending.isEmpty()
                    ? QStringLiteral("not a folder")
                    : QStringLiteral("a path through something that is not a folder (%1)").arg(nativeText(next));
            } else {
                current = next;
                continue;
            }
        }
        if (::lstat(current.constData(), &status) != 0)
            return QStringLiteral("a folder above it that cannot be examined (%1)").arg(nativeText(current));
    }
}

// Why the folder open at fd and every folder above it (its real place now,
// found through "..") may not hold the settings files.
QString heldFolderRefusal(int fd, const QString &shown, uid_t user)
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return QStringLiteral("a folder that cannot be examined");
    if (status.st_nlink == 0)
        return QStringLiteral("a folder that was removed (%1)").arg(shown);
    QString refusal = refusalAsSettingsFolder(status, shown, user);
    int current = ::dup(fd);
    while (refusal.isEmpty() && current >= 0) {
        const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat here, above;
        if (parent < 0 || ::fstat(current, &here) != 0 || ::fstat(parent, &above) != 0) {
            refusal = QStringLiteral("a folder above it that cannot be examined");
        } else if (here.st_dev == above.st_dev && here.st_ino == above.st_ino) {
            ::close(parent);
            break; // the root
        } else {
            refusal = refusalAsAbove(above, QStringLiteral("above %1").arg(shown), user);
        }
        ::close(current);
        current = parent;
    }
    if (current >= 0)
        ::close(current);
    return refusal;
}

} // namespace

std::shared_ptr<SettingsFolder> SettingsFolder::open(const QString &path, uid_t user, QString *refusal)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    struct stat walked;
    QString reason = pathRefusal(absolute, user, true, &walked);
    int fd = -1;
    struct stat opened;
    if (reason.isEmpty()) {
        fd = ::open(QFile::encodeName(absolute).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &opened) != 0)
            reason = QStringLiteral("a folder that cannot be opened");
        else if (opened.st_dev != walked.st_dev || opened.st_ino != walked.st_ino)
            reason = QStringLiteral("a folder that was replaced while it was examined");
        else
            reason = heldFolderRefusal(fd, absolute, user);
    }
    if (refusal)
        *refusal = reason;
    if (!reason.isEmpty()) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<SettingsFolder>(new SettingsFolder(path, user, fd, opened));
}

SettingsFolder::SettingsFolder(const QString &path, uid_t user, int fd, const struct stat &opened)
    : folderPath(path),
      owner(user),
      fd(fd),
      device(opened.st_dev),
      inode(opened.st_ino)
{}

SettingsFolder::~SettingsFolder()
{
    ::close(fd);
}

QString SettingsFolder::anchoredPath(const QString &name) const
{
    return QStringLiteral("/proc/self/fd/%1/%2").arg(fd).arg(name);
}

QString SettingsFolder::currentRefusal() const
{
    const QString absolute = QDir::cleanPath(QDir(folderPath).absolutePath());
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_nlink == 0)
        return QStringLiteral("a folder that was removed (%1)").arg(absolute);
    struct stat reached;
    const QString path = pathRefusal(absolute, owner, true, &reached);
    if (!path.isEmpty())
        return path;
    if (reached.st_dev != device || reached.st_ino != inode)
        return QStringLiteral("a folder that is no longer the one at its path (%1)").arg(absolute);
    return heldFolderRefusal(fd, absolute, owner);
}

bool SettingsFolder::stillUsable()
{
    if (lost())
        return false;
    lostReason = currentRefusal();
    if (lostReason.isEmpty())
        return true;
    const SettingsLocation lostLocation{folderPath, true, lostReason};
    reportUnusedSettingsFolder(lostLocation);
    if (const std::optional<DesktopNotification> notice = unusedSettingsFolderNotice(lostLocation))
        if (const SettingsFolderLostListener &listener = settingsFolderLostListener())
            listener(*notice);
    return false;
}

QString folderRefusal(const QString &folder, uid_t user)
{
    QString refusal;
    SettingsFolder::open(folder, user, &refusal);
    return refusal;
}

SettingsLocation settingsLocationFor(ProgramCopy copy, const QString &programFolder, const QString &userConfigFolder,
                                     uid_t user)
{
    if (copy == ProgramCopy::OwnBuild) {
        if (std::shared_ptr<SettingsFolder> beside = SettingsFolder::open(programFolder, user))
            return {programFolder, false, QString(), beside};
    }

    const QString absolute = QDir::cleanPath(QDir(userConfigFolder).absolutePath());
    SettingsLocation location{userConfigFolder, true, QString(), nullptr};
    // Nothing is created inside a folder that is refused already.
    const QString existing = nearestExisting(absolute);
    if (existing != absolute) {
        location.refusal = pathRefusal(existing, user, false, nullptr);
        if (!location.usable())
            return location;
        makeOwnerOnlyPath(absolute);
    }
    location.held = SettingsFolder::open(absolute, user, &location.refusal);
    return location;
}

void reportUnusedSettingsFolder(const SettingsLocation &location)
{
    if (location.usable())
        return;
    qCDebug(lcSkirmish) << "Settings folder not used, values stay in memory only:" << location.folder
                        << qUtf8Printable(location.refusal);
}

SettingsFolderLostListener &settingsFolderLostListener()
{
    static SettingsFolderLostListener listener;
    return listener;
}

std::optional<DesktopNotification> unusedSettingsFolderNotice(const SettingsLocation &location)
{
    if (location.usable())
        return std::nullopt;
    return DesktopNotification{NotificationKind::SettingsNotSaved,
                               QCoreApplication::translate("Notification", "Settings are not saved"),
                               QCoreApplication::translate("Notification",
                                                           "The settings folder %1 is not used: it is %2. Settings, "
                                                           "commands and the authorization last only until the "
                                                           "window is closed.")
                                   .arg(location.folder, location.refusal),
                               0};
}

const SettingsLocation &settingsLocation(ProgramCopy copy)
{
    static const SettingsLocation location = [copy] {
        const SettingsLocation chosen =
            settingsLocationFor(copy, QCoreApplication::applicationDirPath(),
                                QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), ::geteuid());
        qCDebug(lcSkirmish) << "Settings folder:" << chosen.folder;
        reportUnusedSettingsFolder(chosen);
        return chosen;
    }();
    return location;
}

std::shared_ptr<SettingsFolder> settingsFolder()
{
    return settingsLocation().held;
}

QString settingsFilePath(const QString &name)
{
    const SettingsLocation &location = settingsLocation();
    return location.usable() ? location.folder + QLatin1Char('/') + name : QString();
}
