// The desktop notifier against a private session bus and a notification
// service that records what it receives: what arrives, in which order, how
// hostile or huge texts are shown, and that a missing or hung bus neither
// fails nor makes the caller wait.

#include "base/desktopnotifier.h"
#include "support/notificationserver.h"
#include "support/scopedoverride.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

class DesktopNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void notificationsArriveInOrder();
    void markupIsEscapedOnlyForServicesThatRenderIt_data();
    void markupIsEscapedOnlyForServicesThatRenderIt();
    void longTextsAreCut();
    void withoutServiceNothingIsShownAndLaterOnesArrive();
    void withoutBusNothingFails();
    void hungBusNeverMakesTheCallerWait();

private:
    // Sends a marker and waits for it: every notification sent before it has
    // then been dealt with, since they go out in order.
    bool flushed();
    NotificationServer server;
    ScopedSetting<QString> bus{setNotificationBusAddress, QString()};
};

void DesktopNotifierTest::initTestCase()
{
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    bus.set(server.address());
}

void DesktopNotifierTest::init()
{
    server.capabilities = {QStringLiteral("body")};
    QVERIFY2(server.serve(), qPrintable(server.failure));
    server.received.clear();
}

bool DesktopNotifierTest::flushed()
{
    notifyDesktop(QStringLiteral("marker"), QString());
    // Notifications go out in order: once the marker arrived, every earlier one has.
    return QTest::qWaitFor(
        [this] {
            return std::any_of(server.received.cbegin(), server.received.cend(),
                               [](const ReceivedNotification &notification) {
                                   return notification.summary == QLatin1String("marker");
                               });
        },
        30000);
}

void DesktopNotifierTest::notificationsArriveInOrder()
{
    notifyDesktop(QStringLiteral("Post refused"), QStringLiteral("403: Status is a duplicate."));
    notifyDesktop(QStringLiteral("Stream lost"), QStringLiteral("connection refused"));
    notifyDesktop(QStringLiteral("Stream back"), QString());

    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 3, 30000);
    QStringList summaries;
    for (const ReceivedNotification &notification : std::as_const(server.received))
        summaries << notification.summary;
    QCOMPARE(summaries, QStringList({"Post refused", "Stream lost", "Stream back"}));
    const ReceivedNotification &first = server.received.constFirst();
    QCOMPARE(first.appName, QStringLiteral("skirmish"));
    QCOMPARE(first.body, QStringLiteral("403: Status is a duplicate."));
    QVERIFY(first.actions.isEmpty());
    QCOMPARE(first.expireTimeout, -1);
}

void DesktopNotifierTest::markupIsEscapedOnlyForServicesThatRenderIt_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shown");
    const QString hostile = QStringLiteral("<img src=\"http://evil.example/x.png\"/> <a href=\"x\">&amp;</a>");
    QTest::newRow("plain text service") << QStringList{"body"} << hostile << hostile;
    QTest::newRow("markup service")
        << QStringList{"body", "body-markup"} << hostile
        << QStringLiteral("&lt;img src=&quot;http://evil.example/x.png&quot;/&gt; &lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");
    QTest::newRow("markup service, plain words") << QStringList{"body-markup"} << QStringLiteral("401: refused")
                                                 << QStringLiteral("401: refused");
}

void DesktopNotifierTest::markupIsEscapedOnlyForServicesThatRenderIt()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, shown);
    server.capabilities = capabilities;

    notifyDesktop(QStringLiteral("Post refused"), body);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    QCOMPARE(server.received.constFirst().body, shown);
}

void DesktopNotifierTest::longTextsAreCut()
{
    const QString huge(200000, QLatin1Char('x'));
    notifyDesktop(huge, QStringLiteral("start ") + huge);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    const ReceivedNotification &shown = server.received.constFirst();
    QVERIFY(shown.body.startsWith(QLatin1String("start xxx")));
    QCOMPARE(shown.body.size(), 400);
    QVERIFY(shown.body.endsWith(QChar(0x2026)));
    QCOMPARE(shown.summary.size(), 400);
}

void DesktopNotifierTest::withoutServiceNothingIsShownAndLaterOnesArrive()
{
    NotificationServer emptyBus;
    QVERIFY2(emptyBus.startBus(), qPrintable(emptyBus.failure));
    {
        ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
        elsewhere.set(emptyBus.address());
        notifyDesktop(QStringLiteral("nobody listens"), QString());
    }
    QVERIFY(flushed());
    QCOMPARE(server.received.size(), 1);
    QVERIFY(emptyBus.received.isEmpty());
}

void DesktopNotifierTest::withoutBusNothingFails()
{
    QTemporaryDir nowhere;
    {
        ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
        elsewhere.set(QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
        notifyDesktop(QStringLiteral("no bus"), QString());
    }
    QVERIFY(flushed());
    QCOMPARE(server.received.size(), 1);
}

void DesktopNotifierTest::hungBusNeverMakesTheCallerWait()
{
    // A "bus" that takes the connection and never says a word.
    QTemporaryDir folder;
    QLocalServer silent;
    QVERIFY(silent.listen(folder.filePath(QStringLiteral("silent-bus"))));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(QStringLiteral("unix:path=") + silent.fullServerName());

    QElapsedTimer calls;
    calls.start();
    for (int i = 0; i < 20; ++i)
        notifyDesktop(QStringLiteral("hung"), QString::number(i));
    const qint64 callTime = calls.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    // Connecting to that bus waits for its answer, up to 25 s: the worker
    // waits, the caller did not.
    QVERIFY2(callTime < 2000, qPrintable(QString::number(callTime)));

    // Hanging up frees the worker; later notifications reach the real bus.
    elsewhere.set(server.address());
    QLocalSocket *peer = silent.nextPendingConnection();
    silent.close();
    peer->abort();
    QVERIFY(flushed());
    QCOMPARE(server.received.size(), 1);
}

QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "tst_desktopnotifier.moc"
