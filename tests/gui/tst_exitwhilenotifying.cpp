// SPDX-License-Identifier: MIT
// The client's process closed while the desktop's notification service is
// slow, hung or absent, or its bus hangs: notifications still waiting are
// abandoned, and the process ends within 2 s of its window closing.
#include "support/notificationserver.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class ExitWhileNotifyingTest : public QObject
{
    Q_OBJECT

private slots:
    void endsWithinTwoSeconds_data();
    void endsWithinTwoSeconds();
};

void ExitWhileNotifyingTest::endsWithinTwoSeconds_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("service that answers: the bubbles that need the program go") << "answering";
    QTest::newRow("hung service: never answers") << "hung";
    QTest::newRow("slow service: 2 s an answer") << "slow";
    QTest::newRow("no service on the bus") << "absent";
    QTest::newRow("hung bus: takes the connection, never speaks") << "hung bus";
}

void ExitWhileNotifyingTest::endsWithinTwoSeconds()
{
    QFETCH(QString, service);

    NotificationServer server;
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    QString busAddress = server.address();
    if (service == QLatin1String("answering"))
        QVERIFY2(server.serve(), qPrintable(server.failure));
    if (service == QLatin1String("hung") || service == QLatin1String("slow")) {
        server.answering = service == QLatin1String("hung") ? NotificationServer::Answering::Never
                                                            : NotificationServer::Answering::Slowly;
        server.slowAnswerMs = 2000;
        QVERIFY2(server.serve(), qPrintable(server.failure));
    }
    QTemporaryDir folder;
    QLocalServer silentBus;
    if (service == QLatin1String("hung bus")) {
        QVERIFY(silentBus.listen(folder.filePath(QStringLiteral("silent-bus"))));
        busAddress = QStringLiteral("unix:path=") + silentBus.fullServerName();
    }

    const QString probe = QStringLiteral(SKIRMISH_NOTIFY_PROBE);
    QProcess client;
    client.setWorkingDirectory(folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(probe, {});
    QVERIFY(client.waitForStarted());

    // The event loop runs while waiting: the service here answers (or not) in it.
    QVERIFY2(QTest::qWaitFor([&] { return client.canReadLine() || client.state() == QProcess::NotRunning; }, 60000),
             "the client sent no notifications");
    QCOMPARE(client.readLine(), QByteArray("notified\n"));
    // The window closes while the sender is in the service's or the bus's hands.
    if (service == QLatin1String("hung") || service == QLatin1String("slow"))
        QVERIFY(QTest::qWaitFor([&] { return server.calls > 0; }, 30000));
    if (service == QLatin1String("hung bus"))
        QVERIFY(QTest::qWaitFor([&] { return silentBus.hasPendingConnections(); }, 30000));
    // A service that answers has shown the TLS error, which stays true after exit.
    if (service == QLatin1String("answering"))
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::any_of(server.received.cbegin(), server.received.cend(), [](const auto &shown) {
                    return shown.hints.value(QStringLiteral("category")).toString() == QLatin1String("network.error");
                });
            },
            30000));
    QElapsedTimer sinceClosing;
    sinceClosing.start();
    client.write("close\n");
    const bool ended = QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 30000);
    const qint64 exitMs = sinceClosing.elapsed();
    std::printf("%s: the process ended %lld ms after its window closed\n", qPrintable(service),
                static_cast<long long>(exitMs));
    if (!ended) {
        client.kill();
        client.waitForFinished();
    }
    QVERIFY2(ended && exitMs < 2000, qPrintable(QString::number(exitMs)));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    // The flood of 500 was not sent one by one.
    QVERIFY2(server.received.size() <= 8, qPrintable(QString::number(server.received.size())));
    if (service != QLatin1String("answering"))
        return;
    // The stream's bubble and "Post not sent" ask for the running program and
    // were closed at exit; the TLS error and "Posts lost", told as the window
    // closed, stay true and stay.
    QSet<uint> needProgram;
    QSet<uint> staysTrue;
    QTRY_VERIFY(std::any_of(server.received.cbegin(), server.received.cend(),
                            [](const auto &shown) { return shown.summary == QLatin1String("Posts lost"); }));
    for (const ReceivedNotification &shown : std::as_const(server.received))
        (shown.hints.value(QStringLiteral("category")).toString() == QLatin1String("network.error")
                 || shown.summary == QLatin1String("Posts lost")
             ? staysTrue
             : needProgram)
            .insert(shown.id);
    QVERIFY(!needProgram.isEmpty() && staysTrue.size() >= 2);
    QTRY_COMPARE(QSet<uint>(server.closeCalls.cbegin(), server.closeCalls.cend()), needProgram);
}

QTEST_GUILESS_MAIN(ExitWhileNotifyingTest)
#include "tst_exitwhilenotifying.moc"
