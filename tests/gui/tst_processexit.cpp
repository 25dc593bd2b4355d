// SPDX-License-Identifier: MIT
// The client's process: it shows its window, and ends with the event loop's
// result once the window is closed.
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class ProcessExitTest : public QObject
{
    Q_OBJECT

private slots:
    void exitsWithZeroAfterItsWindowCloses();
};

void ProcessExitTest::exitsWithZeroAfterItsWindowCloses()
{
    const QString probe = QStringLiteral(SKIRMISH_CLOSE_PROBE);
    const QString sizeFile = QFileInfo(probe).absolutePath() + QStringLiteral("/size.ini");
    QFile::remove(sizeFile);

    QTemporaryDir workingDirectory;
    QProcess client;
    client.setWorkingDirectory(workingDirectory.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(environment);
    client.start(probe, {});
    QVERIFY(client.waitForStarted());
    QVERIFY2(client.waitForFinished(30000), "the client kept running after its window was closed");
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);

    // The window really was shown, and closed as a user would.
    QVERIFY(client.readAllStandardError().contains("close probe: closing the shown window"));
    QFile::remove(sizeFile);
    QFile::remove(QFileInfo(probe).absolutePath() + QStringLiteral("/verification.ini"));
}

QTEST_GUILESS_MAIN(ProcessExitTest)
#include "tst_processexit.moc"
