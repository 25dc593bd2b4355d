// SPDX-License-Identifier: MIT
#include "app/runningcopy.h"

#include "app/ownershiprule.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request is one short line: "front <activation token>".
constexpr qint64 longestRequest = 1024;

// The peer of a local socket is the same user (or root).
bool peerIsUser(qintptr descriptor)
{
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    // The kernel recorded these credentials when the connection was made, so they don't rest on
    // anything the peer sends. A query that fails counts as a stranger.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

// Why folder may not hold the lock and the socket; empty when it may.
QString guardFolderRefusal(const QString &folder, uid_t user, bool closedToOthers)
{
    const OwnershipVerdict verdict = judgeUsersFolder(folder, user);
    if (!verdict.refusal.isEmpty())
        return QStringLiteral("%1 is %2").arg(folder, verdict.refusal);
    // With closedToOthers, any group or other bit refuses the folder: mode 0700 passes, while 0750
    // leaves 050 under the mask and does not. A stat that fails refuses it too.
    struct stat status;
    if (closedToOthers
        && (::stat(QFile::encodeName(verdict.reached).constData(), &status) != 0 || (status.st_mode & 077) != 0))
        return QStringLiteral("%1 is open to other users").arg(folder);
    // Every copy's socket has a name of the same length. Qt makes it owner-only
    // by binding it in a new folder beside it first ("<name>XXXXXX/s"), and
    // the address holds a final zero byte.
    const QString socket = folder + QLatin1Char('/') + runningCopyName(folder) + QStringLiteral(".socket");
    // After the folder come a slash, 25 characters of name and ".socket", 33 bytes in all, and
    // Qt's temporary part adds 8. With Linux's 108-byte sun_path, a folder of 66 encoded bytes
    // gives 107 and fits; one of 67 gives 108 and is refused.
    if (QFile::encodeName(socket).size() + 8 >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("%1 is too long a path for the socket").arg(folder);
    return QString();
}

} // namespace

QString runningCopyFolder(const QString &xdgRuntimeDir, const QString &ownFolder, uid_t user, QString *refusal)
{
    QStringList refusals;
    if (!xdgRuntimeDir.isEmpty()) {
        // The runtime folder is the system's, made for the user alone.
        const QString refused = guardFolderRefusal(xdgRuntimeDir, user, true);
        if (refused.isEmpty())
            return xdgRuntimeDir;
        refusals << refused;
    }
    if (!ownFolder.isEmpty()) {
        // The verdict is not needed here: guardFolderRefusal judges the folder again, made or not,
        // and supplies the reason along with the check on the socket's length.
        makeUsersFolder(ownFolder, user);
        const QString refused = guardFolderRefusal(ownFolder, user, false);
        if (refused.isEmpty())
            return ownFolder;
        refusals << refused;
    }
    // Written only when both folders fail, so the caller's string is left alone on success. A null
    // pointer is allowed.
    if (refusal)
        *refusal = refusals.join(QLatin1String("; "));
    return QString();
}

QString runningCopyOwnFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/skirmish");
}

QString passableActivationToken(const QString &token)
{
    // isPrint() accepts a plain space, hence the separate isSpace() test. A token without blanks
    // or line breaks cannot end the one-line request early. An empty token passes and stays empty.
    const bool printable =
        std::none_of(token.cbegin(), token.cend(), [](QChar c) { return !c.isPrint() || c.isSpace(); });
    return printable ? token : QString();
}

QString runningCopyName(const QString &settingsFolder)
{
    // Resolving links gives two spellings of one folder the same name, and so the same lock.
    // canonicalFilePath() is empty for a folder that does not exist; the path as given is hashed
    // then.
    const QString canonical = QFileInfo(settingsFolder).canonicalFilePath();
    const QByteArray folder = (canonical.isEmpty() ? settingsFolder : canonical).toUtf8();
    return QStringLiteral("skirmish-")
        + QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

RunningCopy::RunningCopy(const QString &settingsFolder, QObject *parent)
    : RunningCopy(settingsFolder, qEnvironmentVariable("XDG_RUNTIME_DIR"), runningCopyOwnFolder(), parent)
{}

RunningCopy::RunningCopy(const QString &settingsFolder, const QString &xdgRuntimeDir, const QString &ownFolder,
                         QObject *parent)
    : QObject(parent)
{
    // On failure the reasons land in why and lockPath stays empty, which claim() takes as
    // Unguarded.
    const QString folder = runningCopyFolder(xdgRuntimeDir, ownFolder, ::geteuid(), &why);
    if (folder.isEmpty())
        return;
    const QString name = folder + QLatin1Char('/') + runningCopyName(settingsFolder);
    lockPath = name + QStringLiteral(".lock");
    socket = name + QStringLiteral(".socket");
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &RunningCopy::answer);
}

RunningCopy::~RunningCopy()
{
    // Only the copy that listens removes the socket; a later start that merely asked must leave
    // the running copy's in place. The lock is a member, released after this body, so no new copy
    // can be listening at the path yet when the file is removed.
    if (server.isListening()) {
        server.close();
        QFile::remove(socket);
    }
}

RunningCopy::Claim RunningCopy::claim(const QString &activationToken, int waitMs)
{
    if (lockPath.isEmpty())
        return Claim::Unguarded;
    lock = std::make_unique<QLockFile>(lockPath);
    // A copy may run for weeks: only a lock whose process is gone is stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        // The lock is ours, so a socket left there is a crashed copy's.
        QLocalServer::removeServer(socket);
        // A failure to listen still leaves this the first copy, because the lock is held; later
        // starts then find nobody answering.
        if (!server.listen(socket))
            why = server.errorString();
        return Claim::First;
    }
    // LockFailedError means another process holds the lock. Any other error means no lock could be
    // made at all, so there is no copy to ask.
    if (lock->error() != QLockFile::LockFailedError) {
        why = QStringLiteral("the lock %1 cannot be made").arg(lockPath);
        return Claim::Unguarded;
    }
    return askRunningCopy(activationToken, waitMs);
}

RunningCopy::Claim RunningCopy::askRunningCopy(const QString &activationToken, int waitMs)
{
    // The running copy may be starting still: it listens right after taking the lock.
    const QDeadlineTimer deadline(waitMs);
    // Each round uses a fresh socket, and one round runs even when waitMs is 0. The waits below
    // are kept to at least 1 ms, since Qt takes a negative timeout as no limit.
    do {
        QLocalSocket peer;
        peer.connectToServer(socket);
        if (peer.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            const QByteArray token = passableActivationToken(activationToken).toUtf8();
            // "front " and the line end add 7 bytes, so the longest token let through, 1016 bytes,
            // makes a request of 1023, within what answer() reads. A longer token is left out, and
            // the window is still asked for.
            peer.write((token.size() <= longestRequest - 8 ? "front " + token : QByteArrayLiteral("front")) + '\n');
            peer.flush();
            while (!peer.canReadLine() && peer.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
                peer.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            if (peer.readLine().trimmed() == "ok")
                return Claim::Another;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    why = QStringLiteral("the running copy did not answer at %1").arg(socket);
    QString host, application;
    // If the lock file cannot be read, holder stays 0 and notice() shows "?" for the process.
    lock->getLockInfo(&holder, &host, &application);
    waitedMs = waitMs;
    return Claim::NoAnswer;
}

void RunningCopy::answer()
{
    while (QLocalSocket *peer = server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        // Checked before a byte is read. The connection to deleteLater is already in place, so
        // abort() also frees the socket.
        if (!peerIsUser(peer->socketDescriptor())) {
            peer->abort();
            continue;
        }
        // A peer that never finishes its line is dropped after a while.
        QTimer::singleShot(5000, peer, [peer] { peer->abort(); });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            // A request may arrive in pieces: an unfinished line waits for the next readyRead,
            // unless it has already outgrown the limit.
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() > longestRequest)
                    peer->abort();
                return;
            }
            const QByteArray line = peer->readLine(longestRequest).trimmed();
            if (line != "front" && !line.startsWith("front ")) {
                peer->abort();
                return;
            }
            // For a bare "front", mid(6) is empty and so is the token. The token is checked again
            // here because it comes from another process.
            const QString token = passableActivationToken(QString::fromUtf8(line.mid(6)).trimmed());
            // The answer goes out before the signal, so slots that take long to raise the window
            // don't use up the later start's waiting time.
            peer->write("ok\n");
            peer->flush();
            peer->disconnectFromServer();
            emit frontRequested(token);
        });
    }
}

std::optional<DesktopNotification> RunningCopy::notice(Claim claim) const
{
    if (claim == Claim::NoAnswer) {
        const QString process = holder > 0 ? QString::number(holder) : QStringLiteral("?");
        // The first argument fills every %1, the second %2. The wait is rounded up to whole
        // seconds: 5000 ms gives 5, 1500 ms gives 2.
        return DesktopNotification{
            NotificationKind::CopyNotAnswering, notificationSummary(NotificationKind::CopyNotAnswering),
            QCoreApplication::translate("Notification",
                                        "skirmish is running already (process %1) but did not answer within %2 s, so "
                                        "no second window was opened. It may be stopped or hung: let it go on with "
                                        "\"kill -CONT %1\" or end it with \"kill %1\", then start skirmish again.")
                .arg(process)
                .arg((waitedMs + 999) / 1000),
            0};
    }
    if (claim == Claim::Unguarded) {
        return DesktopNotification{
            NotificationKind::StartedUnguarded, notificationSummary(NotificationKind::StartedUnguarded),
            QCoreApplication::translate("Notification",
                                        "No folder could hold the lock that keeps skirmish to one running copy: %1. "
                                        "Starting skirmish again opens a second window, which writes the same "
                                        "settings files.")
                .arg(why),
            0};
    }
    // First and Another need no words: the start either goes ahead guarded or has handed over to
    // the running copy.
    return std::nullopt;
}
