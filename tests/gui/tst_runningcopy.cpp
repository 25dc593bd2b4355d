// SPDX-License-Identifier: MIT
// One running copy per user and settings folder: a second start brings the
// running window to the front and exits 0 without a window of its own, also
// when another user made the temporary folder's name first; --help and
// --version still answer; a copy that was killed leaves a lock that never
// blocks the next start; a stopped copy is told of.
#include "support/notificationserver.h"
#include "support/testdata.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString raisedLine = QStringLiteral("Bringing the window to the front: the program was started again.");
const QString secondLine = QStringLiteral("Another copy is running: its window was brought to the front.");

} // namespace

class RunningCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStartRaisesTheFirstAndEnds_data();
    void secondStartRaisesTheFirstAndEnds();
    void killedCopyNeverBlocksTheNextStart();
    void stoppedCopyIsTold();
    void unguardedStartIsTold();

private:
    void start(QProcess &client, const QStringList &arguments = {});
    // Waits for the running copy's socket: it then answers later starts. False
    // at once when the copy says it runs unguarded or ends; what it said so
    // far goes to said.
    bool listening(QProcess &copy, QByteArray *said) const;
    // The folder of the lock and the socket: the runtime folder, or without
    // one the user's own cache folder.
    QString guardFolder() const;
    static void stop(QProcess &client);

    QTemporaryDir scratch;
    QString runtime;
    QString probe = QStringLiteral(SKIRMISH_COPY_PROBE);
    // Whether the starts have a runtime folder, and the temporary folder and
    // session bus they get.
    bool withRuntime = true;
    QString temporary;
    QString sessionBus;
};

void RunningCopyTest::initTestCase()
{
    QVERIFY(scratch.isValid());
    runtime = scratch.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void RunningCopyTest::cleanupTestCase()
{
    const QString folder = QFileInfo(probe).absolutePath();
    for (const char *name : {"size.ini", "verification.ini", "unsent.ini"})
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
}

void RunningCopyTest::start(QProcess &client, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (withRuntime)
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    else
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
    if (!temporary.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), temporary);
    if (!sessionBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("start-token"));
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(scratch.path());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(probe, arguments);
}

QString RunningCopyTest::guardFolder() const
{
    return withRuntime ? runtime : scratch.filePath(QStringLiteral("cache/skirmish"));
}

bool RunningCopyTest::listening(QProcess &copy, QByteArray *said) const
{
    bool answers = false;
    // A socket that a killed copy left behind takes no connection.
    QTest::qWaitFor(
        [&] {
            *said += copy.readAll();
            for (const QString &name :
                 QDir(guardFolder()).entryList({QStringLiteral("skirmish-*.socket")}, QDir::System)) {
                QLocalSocket socket;
                socket.connectToServer(guardFolder() + QLatin1Char('/') + name);
                if (socket.waitForConnected(1000))
                    return answers = true;
            }
            return said->contains("Running without the one-copy guard") || copy.state() == QProcess::NotRunning;
        },
        60000);
    return answers;
}

void RunningCopyTest::stop(QProcess &client)
{
    client.kill();
    client.waitForFinished(30000);
}

void RunningCopyTest::secondStartRaisesTheFirstAndEnds_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::addColumn<QString>("planted"); // what another user made in the temporary folder first
    QTest::newRow("in the runtime folder") << true << "";
    QTest::newRow("no runtime folder, another user's skirmish-<uid> in the temporary folder") << false << "folder";
    QTest::newRow("no runtime folder, another user's link skirmish-<uid> in the temporary folder") << false << "link";
}

void RunningCopyTest::secondStartRaisesTheFirstAndEnds()
{
    QFETCH(bool, runtimeFolder);
    QFETCH(QString, planted);
    if (!planted.isEmpty() && ::geteuid() != 0)
        QSKIP("making a folder of another user needs root");
    QTemporaryDir tmp;
    // The other user's folder (or link to their folder) of the name the guard once used.
    if (!planted.isEmpty()) {
        QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::Permissions(0x7777)));
        QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
        const QString name = tmp.filePath(QStringLiteral("skirmish-%1").arg(::geteuid()));
        const QString theirs = planted == QLatin1String("link") ? tmp.filePath(QStringLiteral("theirs")) : name;
        QVERIFY(QDir().mkdir(theirs));
        QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
        QCOMPARE(::chown(QFile::encodeName(theirs).constData(), otherUserId, otherUserId), 0);
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(theirs, name));
            QCOMPARE(::lchown(QFile::encodeName(name).constData(), otherUserId, otherUserId), 0);
        }
    }
    withRuntime = runtimeFolder;
    temporary = tmp.path();
    const auto restore = qScopeGuard([this] {
        withRuntime = true;
        temporary.clear();
    });

    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    QByteArray started;
    QVERIFY2(listening(first, &started), started.constData());

    QProcess second;
    start(second);
    QVERIFY2(second.waitForFinished(60000), "the second start kept running");
    const QByteArray said = second.readAll();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(said.contains(secondLine.toUtf8()), said.constData());
    // No window of its own: the window's first steps never ran.
    QVERIFY2(!said.contains("Initializing Own Posts") && !said.contains("Not Verified Yet"), said.constData());

    QByteArray firstSaid;
    QTRY_VERIFY_WITH_TIMEOUT((firstSaid += first.readAll()).contains(raisedLine.toUtf8()), 30000);
    QCOMPARE(first.state(), QProcess::Running);

    // --help and --version answer while a copy runs.
    for (const QString &option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
        QProcess asking;
        start(asking, {option});
        QVERIFY(asking.waitForFinished(60000));
        QCOMPARE(asking.exitCode(), 0);
        const QByteArray answer = asking.readAll();
        QVERIFY2(answer.contains(option == QLatin1String("--help") ? "Usage: " : "skirmish "), answer.constData());
        QVERIFY(!answer.contains(secondLine.toUtf8()));
    }
    stop(first);
    // Nothing of the guard's went into the other user's folder.
    if (!planted.isEmpty())
        QVERIFY(QDir(tmp.filePath(planted == QLatin1String("link") ? "theirs"
                                                                   : QStringLiteral("skirmish-%1").arg(::geteuid())))
                    .isEmpty());
}

void RunningCopyTest::killedCopyNeverBlocksTheNextStart()
{
    QProcess killed;
    start(killed);
    QVERIFY(killed.waitForStarted());
    QByteArray started;
    QVERIFY2(listening(killed, &started), started.constData());
    stop(killed);
    // The lock and the socket of the killed copy are left behind.
    QVERIFY(!QDir(runtime).entryList({QStringLiteral("skirmish-*.lock")}, QDir::Files | QDir::Hidden).isEmpty());

    QProcess next;
    start(next);
    QVERIFY(next.waitForStarted());
    // It takes the lock over (the lock names its process first), then a later
    // start is answered by it.
    const auto lockHolder = [this] {
        const QStringList locks = QDir(runtime).entryList({QStringLiteral("skirmish-*.lock")}, QDir::Files);
        QFile lock(runtime + QLatin1Char('/') + locks.value(0));
        return lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), next.processId(), 60000);
    QProcess later;
    start(later);
    QVERIFY(later.waitForFinished(60000));
    const QByteArray said = later.readAll();
    QCOMPARE(later.exitCode(), 0);
    QVERIFY2(said.contains(secondLine.toUtf8()), said.constData());
    QByteArray nextSaid;
    QTRY_VERIFY_WITH_TIMEOUT((nextSaid += next.readAll()).contains(raisedLine.toUtf8()), 30000);
    stop(next);
}

// A second start while the running copy is stopped (SIGSTOP) ends with 1
// after its wait and tells the person, on the desktop, that the running copy
// does not answer and what to do.
void RunningCopyTest::stoppedCopyIsTold()
{
    NotificationServer server;
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    QVERIFY2(server.serve(), qPrintable(server.failure));
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    QByteArray started;
    QVERIFY2(listening(first, &started), started.constData());
    QCOMPARE(::kill(pid_t(first.processId()), SIGSTOP), 0);

    sessionBus = server.address();
    const auto restore = qScopeGuard([this] { sessionBus.clear(); });
    QProcess second;
    start(second);
    QVERIFY(second.waitForStarted());
    // The event loop runs while waiting: the notification service answers in it.
    QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    const QByteArray said = second.readAll();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(said.contains("Another copy is running but did not answer:"), said.constData());
    QVERIFY2(!said.contains("Initializing Own Posts"), said.constData());
    QCOMPARE(server.received.size(), 1);
    const ReceivedNotification told = server.received.constFirst();
    QCOMPARE(told.summary, QStringLiteral("skirmish does not answer"));
    const QString pid = QString::number(first.processId());
    QVERIFY2(told.body.contains(QStringLiteral("kill -CONT %1").arg(pid))
                 && told.body.contains(QStringLiteral("kill %1").arg(pid)),
             qPrintable(told.body));
    stop(first);
}

// A start that finds no folder for the guard runs with its window and says
// so on the desktop.
void RunningCopyTest::unguardedStartIsTold()
{
    NotificationServer server;
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    QVERIFY2(server.serve(), qPrintable(server.failure));
    QTemporaryDir open;
    QVERIFY(QFile::setPermissions(open.path(), QFileDevice::Permissions(0x7777)));
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), open.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), open.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), server.address());
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(scratch.path());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(probe, {});
    QVERIFY(client.waitForStarted());
    const QString summary = QStringLiteral("Started without the one-copy guard");
    // The start says on its debug output that it runs unguarded, then on the desktop.
    QByteArray said;
    QVERIFY2(QTest::qWaitFor([&] { return (said += client.readAll()).contains("Running without the one-copy guard:"); },
                             60000),
             said.constData());
    const bool told = QTest::qWaitFor([&] { return server.lastIdOf(summary) != 0; }, 15000);
    said += client.readAll();
    QVERIFY2(told, said.constData());
    QCOMPARE(client.state(), QProcess::Running);
    stop(client);
}

QTEST_GUILESS_MAIN(RunningCopyTest)
#include "tst_runningcopy.moc"
