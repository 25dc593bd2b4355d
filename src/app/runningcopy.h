// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

// The folder where the single-copy lock and socket of the user live: the
// runtime folder ($XDG_RUNTIME_DIR) when the ownership rule takes it as the
// user's folder and nobody else may even enter it; else ownFolder (one in the
// user's own cache folder, made owner-only when missing), when the rule takes
// it. Nobody else can make or take either, so nobody else can switch the
// guard off. A folder where the socket's name would not fit a local socket's
// address is refused. Empty, with the reasons in refusal, when neither will do.
QString runningCopyFolder(const QString &xdgRuntimeDir, const QString &ownFolder, uid_t user, QString *refusal);
// The folder of the user's own cache folder that the guard falls back on.
QString runningCopyOwnFolder();

// The name shared by every start that uses this settings folder.
QString runningCopyName(const QString &settingsFolder);

// The desktop's activation token as it is handed on: printable characters
// without blanks only; anything else is not passed on (empty).
QString passableActivationToken(const QString &token);

// One running copy per user and settings folder. The first start holds a lock
// file naming its process (one left behind by a copy that crashed names a
// process that is gone: it is taken over, so it never blocks a start) and
// listens on a local socket beside it; a later start finds the lock held and
// asks the running copy, through the socket, to bring its window to the front.
class RunningCopy : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,     // this process is the one copy: it listens for later starts
        Another,   // a running copy was asked to come to the front
        NoAnswer,  // a running copy holds the lock but did not answer
        Unguarded, // no folder for the lock: this process runs unguarded
    };

    explicit RunningCopy(const QString &settingsFolder, QObject *parent = nullptr);
    // With the folders to use given (for tests).
    RunningCopy(const QString &settingsFolder, const QString &xdgRuntimeDir, const QString &ownFolder,
                QObject *parent = nullptr);
    ~RunningCopy() override;

    // activationToken: the desktop's token for this start (Wayland), handed
    // to the running copy. waitMs: how long a later start waits for the
    // running copy's answer.
    Claim claim(const QString &activationToken, int waitMs = 5000);
    // Why the start is unguarded or got no answer.
    QString reason() const { return why; }
    QString socketPath() const { return socket; }

    // What the person is told of a claim: a running copy that does not
    // answer (and what to do), or a start without the guard; nothing else.
    std::optional<DesktopNotification> notice(Claim claim) const;

signals:
    // A later start asked for the window, with its activation token (or none).
    void frontRequested(const QString &activationToken);

private:
    void answer();
    Claim askRunningCopy(const QString &activationToken, int waitMs);

    QString lockPath;
    QString socket;
    QString why;
    qint64 holder = 0; // the process that holds the lock, when it did not answer
    int waitedMs = 0;
    std::unique_ptr<QLockFile> lock;
    QLocalServer server;
};
