// SPDX-License-Identifier: MIT
#include "app/runningcopy.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A socket's path must fit sockaddr_un.
constexpr int longestSocketPath = 100;
// A request is one short line: "front <activation token>".
constexpr qint64 longestRequest = 1024;

QString folderRefusal(const QString &folder, uid_t user)
{
    struct stat entry;
    if (::lstat(QFile::encodeName(folder).constData(), &entry) != 0)
        return QStringLiteral("%1 cannot be examined").arg(folder);
    if (!S_ISDIR(entry.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (entry.st_uid != user)
        return QStringLiteral("%1 belongs to another user").arg(folder);
    if ((entry.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("%1 is open to other users").arg(folder);
    return QString();
}

// The peer of a local socket is the same user (or root).
bool peerIsUser(qintptr descriptor)
{
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid() || credentials.uid == 0;
}

} // namespace

QString runningCopyFolder(const QString &xdgRuntimeDir, const QString &tempFolder, uid_t user, QString *refusal)
{
    QStringList refusals;
    if (!xdgRuntimeDir.isEmpty()) {
        const QString refused = folderRefusal(xdgRuntimeDir, user);
        if (refused.isEmpty() && xdgRuntimeDir.size() + 32 <= longestSocketPath)
            return xdgRuntimeDir;
        refusals << (refused.isEmpty() ? QStringLiteral("%1 is too long a path").arg(xdgRuntimeDir) : refused);
    }
    const QString own = tempFolder + QStringLiteral("/skirmish-%1").arg(user);
    ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
    const QString refused = folderRefusal(own, user);
    if (refused.isEmpty() && own.size() + 32 <= longestSocketPath)
        return own;
    refusals << (refused.isEmpty() ? QStringLiteral("%1 is too long a path").arg(own) : refused);
    if (refusal)
        *refusal = refusals.join(QLatin1String("; "));
    return QString();
}

QString runningCopyName(const QString &settingsFolder)
{
    const QString canonical = QFileInfo(settingsFolder).canonicalFilePath();
    const QByteArray folder = (canonical.isEmpty() ? settingsFolder : canonical).toUtf8();
    return QStringLiteral("skirmish-")
        + QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16));
}

RunningCopy::RunningCopy(const QString &settingsFolder, QObject *parent) : QObject(parent)
{
    const QString folder =
        runningCopyFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), ::geteuid(), &why);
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
        if (!server.listen(socket))
            why = server.errorString();
        return Claim::First;
    }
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
    do {
        QLocalSocket peer;
        peer.connectToServer(socket);
        if (peer.waitForConnected(qMax<qint64>(1, deadline.remainingTime()))) {
            peer.write("front " + activationToken.toUtf8().left(longestRequest - 8) + '\n');
            peer.flush();
            while (!peer.canReadLine() && peer.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
                peer.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            if (peer.readLine().trimmed() == "ok")
                return Claim::Another;
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    why = QStringLiteral("the running copy did not answer at %1").arg(socket);
    return Claim::NoAnswer;
}

void RunningCopy::answer()
{
    while (QLocalSocket *peer = server.nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        if (!peerIsUser(peer->socketDescriptor())) {
            peer->abort();
            continue;
        }
        // A peer that never finishes its line is dropped after a while.
        QTimer::singleShot(5000, peer, [peer] { peer->abort(); });
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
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
            // The token is the desktop's: printable characters only.
            QString token = QString::fromUtf8(line.mid(6)).trimmed();
            if (std::any_of(token.cbegin(), token.cend(), [](QChar c) { return !c.isPrint() || c.isSpace(); }))
                token.clear();
            peer->write("ok\n");
            peer->flush();
            peer->disconnectFromServer();
            emit frontRequested(token);
        });
    }
}
