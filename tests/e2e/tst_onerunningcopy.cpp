// SPDX-License-Identifier: MIT
// One running copy against the stand-in service: a second start of the real
// program brings the first to the front and ends with 0, and the first keeps
// its one stream: the service sees one stream connection, not two.
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/sandboxservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class OneRunningCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStartKeepsOneStream();

private:
    QProcessEnvironment environment() const;
    SandboxService service;
    QTemporaryDir scratch;
    QString probe = QStringLiteral(SKIRMISH_SANDBOX_PROBE);
};

void OneRunningCopyTest::initTestCase()
{
    QVERIFY(scratch.isValid());
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    // The probe keeps its settings beside itself: the pair the test authorized.
    const QString folder = QFileInfo(probe).absolutePath();
    QFile::remove(folder + QStringLiteral("/verification.ini"));
    QVERIFY(QFile::copy(appFilePath(QStringLiteral("verification.ini")), folder + QStringLiteral("/verification.ini")));
    // Its working directory holds the authorities the stream trusts.
    QVERIFY(QFile::copy(service.caPath, scratch.filePath(QStringLiteral("veri.cer"))));
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("run")));
    QVERIFY(QFile::setPermissions(scratch.filePath(QStringLiteral("run")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

void OneRunningCopyTest::cleanupTestCase()
{
    const QString folder = QFileInfo(probe).absolutePath();
    for (const char *name : {"size.ini", "verification.ini", "unsent.ini"})
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
    removeAppFiles();
}

QProcessEnvironment OneRunningCopyTest::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    service.pointProbeHere(environment);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void OneRunningCopyTest::secondStartKeepsOneStream()
{
    service.control("POST", QStringLiteral("/log/clear"));
    QProcess first;
    first.setProcessEnvironment(environment());
    first.setWorkingDirectory(scratch.path());
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(probe, {});
    QVERIFY(first.waitForStarted(10000));
    const auto stopFirst = qScopeGuard([&first] {
        first.kill();
        first.waitForFinished(10000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 30000);

    QProcess second;
    second.setProcessEnvironment(environment());
    second.setWorkingDirectory(scratch.path());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(probe, {});
    QVERIFY(second.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 30000));
    const QString said = QString::fromUtf8(second.readAll());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(said.contains(QLatin1String("Another copy is running: its window was brought to the front.")),
             qPrintable(said));
    QCOMPARE(first.state(), QProcess::Running);

    // The second copy has ended: whatever it would have sent was sent.
    QCOMPARE(service.requests(QStringLiteral("/2/user.json")).size(), 1);
    QCOMPARE(service.requests(QStringLiteral("/1/statuses/user_timeline.json")).size(), 1);
    QCOMPARE(service.openStreams(), 1);
}

QTEST_MAIN(OneRunningCopyTest)
#include "tst_onerunningcopy.moc"
