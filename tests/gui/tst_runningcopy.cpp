// SPDX-License-Identifier: MIT
// One running copy per user and settings folder: a second start brings the
// running window to the front and exits 0 without a window of its own;
// --help and --version still answer; a copy that was killed leaves a lock
// that never blocks the next start; each user's lock lives in a folder only
// that user may enter.
#include "app/runningcopy.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
    void secondStartRaisesTheFirstAndEnds();
    void killedCopyNeverBlocksTheNextStart();
    void lockFolderIsTheUsersOwn_data();
    void lockFolderIsTheUsersOwn();
    void eachSettingsFolderHasItsName();

private:
    void start(QProcess &client, const QStringList &arguments = {});
    // Waits for the running copy's socket: it then answers later starts.
    bool listening() const;
    static void stop(QProcess &client);

    QTemporaryDir scratch;
    QString runtime;
    QString probe = QStringLiteral(SKIRMISH_COPY_PROBE);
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
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("start-token"));
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(scratch.path());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(probe, arguments);
}

bool RunningCopyTest::listening() const
{
    return QTest::qWaitFor(
        [this] { return !QDir(runtime).entryList({QStringLiteral("skirmish-*.socket")}, QDir::System).isEmpty(); },
        60000);
}

void RunningCopyTest::stop(QProcess &client)
{
    client.kill();
    client.waitForFinished(30000);
}

void RunningCopyTest::secondStartRaisesTheFirstAndEnds()
{
    QProcess first;
    start(first);
    QVERIFY(first.waitForStarted());
    QVERIFY2(listening(), first.readAll().constData());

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
}

void RunningCopyTest::killedCopyNeverBlocksTheNextStart()
{
    QProcess killed;
    start(killed);
    QVERIFY(killed.waitForStarted());
    QVERIFY(listening());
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

void RunningCopyTest::lockFolderIsTheUsersOwn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ownUser");
    QTest::addColumn<bool>("runtimeUsed");
    QTest::newRow("owner-only runtime folder") << 0700 << true << true;
    QTest::newRow("runtime folder open to the group") << 0770 << true << false;
    QTest::newRow("runtime folder open to all") << 0777 << true << false;
    QTest::newRow("another user's runtime folder") << 0700 << false << false;
}

void RunningCopyTest::lockFolderIsTheUsersOwn()
{
    QFETCH(int, mode);
    QFETCH(bool, ownUser);
    QFETCH(bool, runtimeUsed);
    QTemporaryDir folders(QStringLiteral("/tmp/rc-XXXXXX"));
    const QString runtimeFolder = folders.filePath(QStringLiteral("r"));
    const QString temp = folders.filePath(QStringLiteral("t"));
    QVERIFY(QDir().mkpath(runtimeFolder) && QDir().mkpath(temp));
    QCOMPARE(::chmod(QFile::encodeName(runtimeFolder).constData(), mode_t(mode)), 0);
    // Another user: the folders belong to this one, so the lock's user is someone else.
    const uid_t user = ownUser ? ::geteuid() : ::geteuid() + 1;
    QString refusal;
    const QString chosen = runningCopyFolder(runtimeFolder, temp, user, &refusal);
    if (runtimeUsed) {
        QCOMPARE(chosen, runtimeFolder);
        return;
    }
    QVERIFY(chosen != runtimeFolder);
    if (ownUser) {
        // Its own owner-only folder in the temporary folder.
        QCOMPARE(chosen, temp + QStringLiteral("/skirmish-%1").arg(user));
        QCOMPARE(QFileInfo(chosen).permissions() & 0x0077, QFileDevice::Permissions());
    } else {
        // The temporary folder's one is this user's too: nothing is used.
        QCOMPARE(chosen, QString());
        QVERIFY2(refusal.contains(QLatin1String("belongs to another user")), qPrintable(refusal));
    }
}

void RunningCopyTest::eachSettingsFolderHasItsName()
{
    QTemporaryDir one;
    QTemporaryDir two;
    QCOMPARE(runningCopyName(one.path()), runningCopyName(one.path() + QStringLiteral("/.")));
    QVERIFY(runningCopyName(one.path()) != runningCopyName(two.path()));
    QVERIFY(runningCopyName(one.path()).startsWith(QLatin1String("skirmish-")));
}

QTEST_GUILESS_MAIN(RunningCopyTest)
#include "tst_runningcopy.moc"
