// SPDX-License-Identifier: MIT
// The one-copy guard's decisions: which folder holds the lock and the socket
// (one nobody else can make, take or enter), the name of each settings
// folder's copy, which activation tokens are handed on, and a running copy
// that takes the connection but never answers.
#include "app/runningcopy.h"

#include "support/testdata.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class RunningCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void lockFolderIsTheUsersOwn_data();
    void lockFolderIsTheUsersOwn();
    void socketNameMustFit_data();
    void socketNameMustFit();
    void eachSettingsFolderHasItsName();
    void activationTokenPassedOn_data();
    void activationTokenPassedOn();
    void copyThatNeverAnswersIsNoAnswer();
    void unguardedStartIsTold();
};

namespace {

bool makeFolder(const QString &path, int mode, uid_t owner = ::geteuid())
{
    const QByteArray native = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(native.constData(), mode_t(mode)) == 0
        && (owner == ::geteuid() || ::chown(native.constData(), owner, owner) == 0);
}

} // namespace

void RunningCopyTest::lockFolderIsTheUsersOwn_data()
{
    QTest::addColumn<QString>("runtime"); // "missing", "none" (unset), "link", or a mode
    QTest::addColumn<bool>("ownUser");
    QTest::addColumn<QString>("chosen"); // "runtime", "own" or "none"
    QTest::addColumn<QString>("reason");
    QTest::newRow("owner-only runtime folder") << "0700" << true << "runtime"
                                               << "";
    QTest::newRow("runtime folder others may read and enter") << "0705" << true << "own"
                                                              << "open to other users";
    QTest::newRow("runtime folder its group may read and enter") << "0750" << true << "own"
                                                                 << "open to other users";
    QTest::newRow("runtime folder open to the group") << "0770" << true << "own"
                                                      << "others can write";
    QTest::newRow("runtime folder open to all") << "0777" << true << "own"
                                                << "others can write";
    QTest::newRow("no runtime folder set") << "none" << true << "own"
                                           << "";
    QTest::newRow("runtime folder missing") << "missing" << true << "own"
                                            << "does not exist";
    QTest::newRow("runtime folder a link of another user") << "link" << true << "own"
                                                           << "belongs to another user";
    QTest::newRow("another user's runtime folder") << "0700" << false << "none"
                                                   << "another user";
}

// A runtime folder that is missing or not the user's alone gives way to one
// in the user's own cache folder, never to one in the temporary folder that
// another user could make first.
void RunningCopyTest::lockFolderIsTheUsersOwn()
{
    QFETCH(QString, runtime);
    QFETCH(bool, ownUser);
    QFETCH(QString, chosen);
    QFETCH(QString, reason);
    if (runtime == QLatin1String("link") && ::geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    QTemporaryDir folders(QStringLiteral("/tmp/rc-XXXXXX"));
    QString runtimeFolder = folders.filePath(QStringLiteral("r"));
    const QString own = folders.filePath(QStringLiteral("home/.cache/skirmish"));
    QVERIFY(makeFolder(folders.filePath(QStringLiteral("home")), 0700));
    if (runtime == QLatin1String("none")) {
        runtimeFolder.clear();
    } else if (runtime == QLatin1String("link")) {
        QVERIFY(makeFolder(folders.filePath(QStringLiteral("elsewhere")), 0700));
        QVERIFY(QFile::link(folders.filePath(QStringLiteral("elsewhere")), runtimeFolder));
        QCOMPARE(::lchown(QFile::encodeName(runtimeFolder).constData(), otherUserId, otherUserId), 0);
    } else if (runtime != QLatin1String("missing")) {
        QVERIFY(makeFolder(runtimeFolder, runtime.toInt(nullptr, 8)));
    }
    // Another user: the folders belong to this one, so the lock's user is someone else.
    const uid_t user = ownUser ? ::geteuid() : ::geteuid() + 1;
    QString refusal;
    const QString folder = runningCopyFolder(runtimeFolder, own, user, &refusal);
    if (chosen == QLatin1String("runtime")) {
        QCOMPARE(folder, runtimeFolder);
        return;
    }
    if (chosen == QLatin1String("own")) {
        // Made readable by the user only.
        QCOMPARE(folder, own);
        QCOMPARE(QFileInfo(own).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(folders.filePath(QStringLiteral("home/.cache"))).permissions() & 0x0077,
                 QFileDevice::Permissions());
        return;
    }
    QCOMPARE(folder, QString());
    QVERIFY2(refusal.contains(reason), qPrintable(refusal));
}

void RunningCopyTest::socketNameMustFit_data()
{
    // Bytes of the socket address left free by the path Qt binds first
    // ("<socket>XXXXXX/s" and a final zero byte).
    QTest::addColumn<int>("spare");
    QTest::newRow("the longest socket path that fits") << 0;
    QTest::newRow("one byte too long") << -1;
}

// A runtime folder too long for the socket's name is refused before a copy
// tries to listen there: the guard falls back on the user's own folder.
void RunningCopyTest::socketNameMustFit()
{
    QFETCH(int, spare);
    QTemporaryDir folders(QStringLiteral("/tmp/rc-XXXXXX"));
    const QString own = folders.filePath(QStringLiteral("own"));
    const QString socketName = QLatin1Char('/') + runningCopyName(own) + QStringLiteral(".socket");
    const int room = int(sizeof(sockaddr_un::sun_path)) - 1 - 8 - spare - int(socketName.size());
    const QString prefix = folders.path() + QLatin1Char('/');
    QVERIFY(room > prefix.size());
    const QString runtime = prefix + QString(room - prefix.size(), QLatin1Char('r'));
    QVERIFY(makeFolder(runtime, 0700));
    QString refusal;
    const QString chosen = runningCopyFolder(runtime, own, ::geteuid(), &refusal);
    QCOMPARE(chosen, spare >= 0 ? runtime : own);

    // A copy that got the folder listens there.
    const QString settings = folders.filePath(QStringLiteral("settings"));
    RunningCopy copy(settings, runtime, own);
    QCOMPARE(copy.claim(QString()), RunningCopy::Claim::First);
    QVERIFY2(QFileInfo::exists(copy.socketPath()), qPrintable(copy.reason()));
    QCOMPARE(QFileInfo(copy.socketPath()).path(), chosen);
}

void RunningCopyTest::eachSettingsFolderHasItsName()
{
    QTemporaryDir one;
    QTemporaryDir two;
    QCOMPARE(runningCopyName(one.path()), runningCopyName(one.path() + QStringLiteral("/.")));
    QVERIFY(runningCopyName(one.path()) != runningCopyName(two.path()));
    QVERIFY(runningCopyName(one.path()).startsWith(QLatin1String("skirmish-")));
}

void RunningCopyTest::activationTokenPassedOn_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("passed");
    QTest::newRow("the desktop's token") << "gnome-shell/skirmish/1234-0-host_TIME99"
                                         << "gnome-shell/skirmish/1234-0-host_TIME99";
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("a blank inside") << "abc def"
                                    << "";
    QTest::newRow("a tab inside") << "abc\tdef"
                                  << "";
    QTest::newRow("a line break: a second request line") << "abc\nfront evil"
                                                         << "";
    QTest::newRow("a control character") << QStringLiteral("abc\x01") << "";
    QTest::newRow("an escape sequence") << QStringLiteral("\x1b[2Jabc") << "";
    QTest::newRow("a non-breaking space") << QStringLiteral("abc\u00a0def") << "";
}

void RunningCopyTest::activationTokenPassedOn()
{
    QFETCH(QString, token);
    QFETCH(QString, passed);
    QCOMPARE(passableActivationToken(token), passed);
}

// A running copy that takes the connection and never answers (stopped or
// hung: the kernel accepts for it) counts as not answering, and the person
// is told which process it is and what to do.
void RunningCopyTest::copyThatNeverAnswersIsNoAnswer()
{
    QTemporaryDir folders(QStringLiteral("/tmp/rc-XXXXXX"));
    const QString runtime = folders.filePath(QStringLiteral("r"));
    QVERIFY(makeFolder(runtime, 0700));
    const QString settings = folders.filePath(QStringLiteral("settings"));
    RunningCopy running(settings, runtime, QString());
    QCOMPARE(running.claim(QString()), RunningCopy::Claim::First);

    // This thread does not run its event loop while the later start waits:
    // the running copy never answers.
    RunningCopy later(settings, runtime, QString());
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(later.claim(QStringLiteral("stale"), 600), RunningCopy::Claim::NoAnswer);
    QVERIFY(waited.elapsed() >= 600);
    const std::optional<DesktopNotification> notice = later.notice(RunningCopy::Claim::NoAnswer);
    QVERIFY(notice);
    QCOMPARE(notice->kind, NotificationKind::CopyNotAnswering);
    QCOMPARE(notice->summary, QStringLiteral("skirmish does not answer"));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QVERIFY2(notice->body.contains(QStringLiteral("kill -CONT %1").arg(pid)), qPrintable(notice->body));

    // The same copy answering (its event loop running) brings the window.
    QSignalSpy front(&running, &RunningCopy::frontRequested);
    std::atomic<int> answered{-1};
    std::thread asking([&] {
        RunningCopy again(settings, runtime, QString());
        answered = int(again.claim(QStringLiteral("token"), 10000));
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered >= 0, 20000);
    asking.join();
    QCOMPARE(RunningCopy::Claim(answered.load()), RunningCopy::Claim::Another);
    // The requests of the start that gave up may be answered too, late.
    QTRY_VERIFY(std::any_of(front.cbegin(), front.cend(),
                            [](const QList<QVariant> &call) { return call.constFirst().toString() == "token"; }));
    // Nothing to tell of a claim that worked.
    QVERIFY(!running.notice(RunningCopy::Claim::First));
    QVERIFY(!later.notice(RunningCopy::Claim::Another));
}

// No folder will do: the start runs unguarded and the person is told why.
void RunningCopyTest::unguardedStartIsTold()
{
    QTemporaryDir folders(QStringLiteral("/tmp/rc-XXXXXX"));
    const QString runtime = folders.filePath(QStringLiteral("r"));
    const QString shared = folders.filePath(QStringLiteral("shared"));
    QVERIFY(makeFolder(runtime, 0777));
    QVERIFY(makeFolder(shared, 0777));
    RunningCopy copy(folders.filePath(QStringLiteral("settings")), runtime, shared + QStringLiteral("/skirmish"));
    QCOMPARE(copy.claim(QString()), RunningCopy::Claim::Unguarded);
    // Nothing was made in the folder others can write.
    QVERIFY(QDir(shared).isEmpty());
    const std::optional<DesktopNotification> notice = copy.notice(RunningCopy::Claim::Unguarded);
    QVERIFY(notice);
    QCOMPARE(notice->kind, NotificationKind::StartedUnguarded);
    QCOMPARE(notice->summary, QStringLiteral("Started without the one-copy guard"));
    QVERIFY2(notice->body.contains(runtime) && notice->body.contains(shared), qPrintable(notice->body));
}

QTEST_GUILESS_MAIN(RunningCopyTest)
#include "tst_runningcopy.moc"
