// SPDX-License-Identifier: MIT
#include "app/ownershiprule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr mode_t writableByOthers = S_IWGRP | S_IWOTH;

// What the walk along a path found wrong.
enum class Fault {
    None,
    Missing,          // nothing at the name reached (final: the last name; else a folder on the way)
    NotExaminable,    // a folder on the way could not be looked at
    NotAFolderOnWay,  // the way passes through something that is not a folder
    LinkOfOther,      // a link on the way belongs to another user
    LinkUnfollowable, // a link on the way cannot be read, or too many links
    AboveOfOther,     // a folder on the way belongs to another user
    AboveWritable,    // a folder on the way that others can write and that is not sticky
};

struct Walk
{
    Fault fault = Fault::None;
    bool final = false; // Missing: it is the last name that is missing
    QByteArray where;   // the place of the fault
    QByteArray reached; // the path walked so far, links followed
    struct stat status
    {
    }; // of reached, when it exists
};

Fault aboveFault(const struct stat &status, uid_t user)
{
    if (status.st_uid != user && status.st_uid != 0)
        return Fault::AboveOfOther;
    if ((status.st_mode & writableByOthers) && !(status.st_mode & S_ISVTX))
        return Fault::AboveWritable;
    return Fault::None;
}

QByteArray childOf(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

QByteArray parentOf(const QByteArray &path)
{
    return path.left(qMax(1, int(path.lastIndexOf('/'))));
}

// Follows the path as the kernel does, judging every folder it passes
// through as one that may stand above a folder of the user's and every link
// it follows by its owner. What the path reaches is left for the caller.
Walk walk(const QString &path, uid_t user)
{
    QList<QByteArray> pending = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(path))).split('/');
    Walk walk;
    walk.reached = "/";
    const auto fail = [&walk](Fault fault, const QByteArray &where) {
        walk.fault = fault;
        walk.where = where;
        return walk;
    };
    if (::lstat("/", &walk.status) != 0)
        return fail(Fault::NotExaminable, "/");
    int linksFollowed = 0;
    while (true) {
        while (!pending.isEmpty() && (pending.first().isEmpty() || pending.first() == "."))
            pending.removeFirst();
        if (pending.isEmpty())
            return walk;
        // What was reached so far lies on the way: it must be a folder that
        // lets nobody else replace what follows.
        if (!S_ISDIR(walk.status.st_mode))
            return fail(Fault::NotAFolderOnWay, walk.reached);
        if (const Fault above = aboveFault(walk.status, user); above != Fault::None)
            return fail(above, walk.reached);
        const QByteArray name = pending.takeFirst();
        const QByteArray next = name == ".." ? parentOf(walk.reached) : childOf(walk.reached, name);
        struct stat status;
        if (::lstat(next.constData(), &status) != 0) {
            if (errno != ENOENT)
                return fail(Fault::NotExaminable, next);
            walk.final = pending.isEmpty();
            walk.reached = next;
            return fail(Fault::Missing, next);
        }
        if (!S_ISLNK(status.st_mode)) {
            walk.reached = next;
            walk.status = status;
            continue;
        }
        // Whoever owns a link may point it elsewhere at any time.
        if (status.st_uid != user && status.st_uid != 0)
            return fail(Fault::LinkOfOther, next);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.constData(), target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target) || ++linksFollowed > 40)
            return fail(Fault::LinkUnfollowable, next);
        const QByteArray targetPath(target, int(length));
        pending = targetPath.split('/') + pending;
        if (targetPath.startsWith('/')) {
            walk.reached = "/";
            ::lstat("/", &walk.status);
        }
    }
}

QString modeText(mode_t mode)
{
    return QString::number(mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// A fault on the way to a folder of the user's, worded for the debug line.
QString wayRefusal(const Walk &walk)
{
    const QString where = shown(walk.where);
    switch (walk.fault) {
    case Fault::None:
        break;
    case Fault::Missing:
        return walk.final ? QStringLiteral("a folder that does not exist")
                          : QStringLiteral("a folder above it that cannot be examined (%1)").arg(where);
    case Fault::NotExaminable:
        return QStringLiteral("a folder above it that cannot be examined (%1)").arg(where);
    case Fault::NotAFolderOnWay:
        return QStringLiteral("a path through something that is not a folder (%1)").arg(where);
    case Fault::LinkOfOther:
        return QStringLiteral("a link on its path that belongs to another user (%1)").arg(where);
    case Fault::LinkUnfollowable:
        return QStringLiteral("a link on its path that cannot be followed (%1)").arg(where);
    case Fault::AboveOfOther:
        return QStringLiteral("a folder above it that belongs to another user (%1)").arg(where);
    case Fault::AboveWritable:
        return QStringLiteral("a folder above it that others can write (%1, mode %2)")
            .arg(where, modeText(walk.status.st_mode));
    }
    return QString();
}

OwnershipVerdict verdictOf(const Walk &walk)
{
    OwnershipVerdict verdict;
    verdict.exists = walk.fault != Fault::Missing;
    verdict.reached = shown(walk.reached);
    verdict.device = walk.status.st_dev;
    verdict.inode = walk.status.st_ino;
    return verdict;
}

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
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    return QStringLiteral("not a regular file");
}

} // namespace

OwnershipVerdict judgeUsersFolder(const QString &folder, uid_t user)
{
    const Walk walked = walk(folder, user);
    OwnershipVerdict verdict = verdictOf(walked);
    const struct stat &status = walked.status;
    if (walked.fault != Fault::None)
        verdict.refusal = wayRefusal(walked);
    else if (!S_ISDIR(status.st_mode))
        verdict.refusal = QStringLiteral("not a folder");
    else if (status.st_uid != user)
        verdict.refusal = QStringLiteral("a folder of another user (%1)").arg(verdict.reached);
    else if (status.st_mode & writableByOthers)
        verdict.refusal = QStringLiteral("a folder that others can write (%1, mode %2)")
                              .arg(verdict.reached, modeText(status.st_mode));
    return verdict;
}

OwnershipVerdict makeUsersFolder(const QString &folder, uid_t user)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    QStringList missing;
    QString existing = absolute;
    while (!QFileInfo::exists(existing) && QFileInfo(existing).path() != existing) {
        missing.prepend(existing);
        existing = QFileInfo(existing).path();
    }
    if (!missing.isEmpty()) {
        // Nothing is made inside a folder that others could move away.
        Walk walked = walk(existing, user);
        if (walked.fault == Fault::None) {
            walked.fault = S_ISDIR(walked.status.st_mode) ? aboveFault(walked.status, user) : Fault::NotAFolderOnWay;
            walked.where = walked.reached;
        }
        if (walked.fault != Fault::None) {
            OwnershipVerdict refused = verdictOf(walked);
            refused.refusal = wayRefusal(walked);
            return refused;
        }
        for (const QString &path : std::as_const(missing))
            ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    }
    return judgeUsersFolder(absolute, user);
}

OwnershipVerdict judgeUsersFile(const QString &path, uid_t user)
{
    const QFileInfo name(QDir::current().absoluteFilePath(path));
    OwnershipVerdict folder = judgeUsersFolder(name.path(), user);
    if (!folder.refusal.isEmpty())
        return folder;
    OwnershipVerdict verdict;
    verdict.reached = folder.reached + QLatin1Char('/') + name.fileName();
    struct stat entry;
    if (::lstat(QFile::encodeName(verdict.reached).constData(), &entry) != 0) {
        if (errno != ENOENT)
            verdict.refusal = QStringLiteral("a path that cannot be examined");
        return verdict;
    }
    verdict.exists = true;
    QString link;
    if (S_ISLNK(entry.st_mode)) {
        // Only the user (or root) can put a link in the user's folder; the
        // file it reaches is used when its folder passes the rule as well.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(QFile::encodeName(verdict.reached).constData(), target, sizeof target);
        if (length <= 0 || length == ssize_t(sizeof target)) {
            verdict.refusal = QStringLiteral("a link that cannot be followed");
            return verdict;
        }
        const QFileInfo linked(
            QDir(folder.reached).absoluteFilePath(QFile::decodeName(QByteArray(target, int(length)))));
        const OwnershipVerdict linkedFolder = judgeUsersFolder(linked.path(), user);
        if (!linkedFolder.exists)
            verdict.refusal = QStringLiteral("a link to nothing");
        else if (!linkedFolder.refusal.isEmpty())
            verdict.refusal = QStringLiteral("a link into %1").arg(linkedFolder.refusal);
        if (!verdict.refusal.isEmpty())
            return verdict;
        verdict.reached = linkedFolder.reached + QLatin1Char('/') + linked.fileName();
        link = QStringLiteral("a link to ");
        if (::lstat(QFile::encodeName(verdict.reached).constData(), &entry) != 0) {
            verdict.refusal = QStringLiteral("a link to nothing");
            return verdict;
        }
    }
    if (!S_ISREG(entry.st_mode))
        verdict.refusal = link + kindOfNonRegular(entry.st_mode);
    else if (entry.st_uid != user)
        verdict.refusal = link + QStringLiteral("a file of another user");
    verdict.device = entry.st_dev;
    verdict.inode = entry.st_ino;
    return verdict;
}

OwnershipVerdict judgeProvidedFile(const QString &path, uid_t user)
{
    const Walk walked = walk(path, user);
    OwnershipVerdict verdict = verdictOf(walked);
    if (!verdict.exists)
        return verdict;
    struct stat folder;
    const QByteArray folderPath = parentOf(walked.reached);
    const struct stat &file = walked.status;
    if (walked.fault == Fault::AboveOfOther)
        verdict.refusal = QStringLiteral("in a folder of another user");
    else if (walked.fault == Fault::AboveWritable)
        verdict.refusal = QStringLiteral("in a folder others can write");
    else if (walked.fault == Fault::LinkOfOther)
        verdict.refusal = QStringLiteral("through a link of another user");
    else if (walked.fault != Fault::None)
        verdict.refusal = QStringLiteral("in a folder that cannot be examined");
    else if (!S_ISREG(file.st_mode))
        verdict.refusal = QStringLiteral("not a regular file");
    else if (file.st_uid != user && file.st_uid != 0)
        verdict.refusal = QStringLiteral("a file of another user");
    else if (file.st_mode & writableByOthers)
        verdict.refusal = QStringLiteral("writable by others");
    // The file's own folder: sticky does not help, whoever could write
    // there could have put the file there first.
    else if (::lstat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        verdict.refusal = QStringLiteral("in a folder that cannot be examined");
    else if (folder.st_uid != user && folder.st_uid != 0)
        verdict.refusal = QStringLiteral("in a folder of another user");
    else if (folder.st_mode & writableByOthers)
        verdict.refusal = QStringLiteral("in a folder others can write");
    return verdict;
}

int openReached(const QString &reached, int flags, mode_t mode)
{
    struct open_how how = {};
    how.flags = quint64(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return int(::syscall(SYS_openat2, AT_FDCWD, QFile::encodeName(reached).constData(), &how, sizeof how));
}
