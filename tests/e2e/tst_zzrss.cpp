// SPDX-License-Identifier: MIT
// Throw-away measurement: resident set of two builds of the client side by side.
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/sandboxservice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>

// Reads one field of a process from Linux's /proc: the first line that starts with the name and a
// colon, without that prefix and with runs of blanks collapsed, so "VmRSS:    51234 kB" gives
// "51234 kB". The result is empty when the process is gone or the field is absent.
static QString statusField(qint64 pid, const QString &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    // Read whole because /proc files report a size of 0, so a loop on atEnd() would stop at once.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(field.size() + 1)).simplified();
    return QString();
}

class RssTest : public QObject
{
    Q_OBJECT
private slots:
    void measure();
};

// Each round runs both builds at the same time against one service and reads their figures only
// once both have settled.
void RssTest::measure()
{
    QTemporaryDir scratch;
    SandboxService service{QStringList{QStringLiteral("--keepalive-seconds"), QStringLiteral("1")}};
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    // Same order as names below: the index "which" picks both the path and its label.
    const QStringList probes{qEnvironmentVariable("RSS_BEFORE"), QStringLiteral(SKIRMISH_SANDBOX_PROBE)};
    const QStringList names{QStringLiteral("before"), QStringLiteral("after")};
    for (int round = 0; round < 3; ++round) {
        QList<QProcess *> running;
        for (int i = 0; i < 2; ++i) {
            // Rounds 0 and 2 start "before" first, round 1 starts "after" first, so neither build
            // has the same place in every round.
            const int which = round % 2 ? 1 - i : i;
            const QString probe = probes.at(which);
            const QString folder = QFileInfo(probe).absolutePath();
            // QFile::copy() does not overwrite, so a file left from the previous round would make
            // the copy fail.
            QFile::remove(folder + QStringLiteral("/verification.ini"));
            QVERIFY(QFile::copy(appFilePath(QStringLiteral("verification.ini")),
                                folder + QStringLiteral("/verification.ini")));
            const QString work = scratch.filePath(QStringLiteral("w%1%2").arg(round).arg(which));
            QVERIFY(QDir().mkpath(work + QStringLiteral("/run")));
            QFile::setPermissions(work + QStringLiteral("/run"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::copy(service.caPath, work + QStringLiteral("/veri.cer"));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("SKIRMISH_PROBE_API"), QStringLiteral("https://127.0.0.1:%1").arg(service.apiPort));
            environment.insert(QStringLiteral("SKIRMISH_PROBE_STREAM"), QStringLiteral("https://127.0.0.1:%1").arg(service.streamPort));
            environment.insert(QStringLiteral("SKIRMISH_PROBE_KEY"), service.consumerKey);
            environment.insert(QStringLiteral("SKIRMISH_PROBE_SECRET"), service.consumerSecret);
            environment.insert(QStringLiteral("SKIRMISH_PROBE_CA"), service.caPath);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/run"));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            // The test is the parent, so a check that returns early still leaves the process to be
            // killed and deleted with it.
            auto *process = new QProcess(this);
            process->setProcessEnvironment(environment);
            process->setWorkingDirectory(work);
            process->setProcessChannelMode(QProcess::MergedChannels);
            // The list is in start order, which changes by round, so each process carries its own
            // index.
            process->setProperty("which", which);
            process->start(probe, {});
            QVERIFY(process->waitForStarted(10000));
            running << process;
            // The next build starts only once this one holds its stream.
            QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), i + 1, 30000);
        }
        // Past the health time of both streams.
        QTest::qWait(35000);
        // A build that lost its stream meanwhile would not be measured in the same state as the
        // other.
        QCOMPARE(service.openStreams(), 2);
        for (QProcess *process : running) {
            const int which = process->property("which").toInt();
            std::cout << "round " << round << " " << qPrintable(names.at(which)) << ": VmRSS "
                      << qPrintable(statusField(process->processId(), QStringLiteral("VmRSS"))) << ", Threads "
                      << qPrintable(statusField(process->processId(), QStringLiteral("Threads"))) << std::endl;
        }
        for (QProcess *process : running) {
            process->kill();
            process->waitForFinished(10000);
            delete process;
        }
        // A stream left open would count towards the next round's wait and end it too early.
        QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 0, 30000);
    }
}

QTEST_MAIN(RssTest)
#include "tst_zzrss.moc"
