// SPDX-License-Identifier: MIT
// The stream against the stand-in service when things go wrong: a dropped,
// closed or stalled stream, answers other than 2xx, and the stream button
// while a reconnect is pending; what the debug output and the desktop's
// notification service (a recorder on a private bus) hear of it. Waits are
// scaled down; the schedule itself is covered by the unit tests.
#include "base/desktopnotifier.h"
#include "stream/networkreachability.h"
#include "stream/streambackoff.h"
#include "stream/streamsession.h"
#include "stream/streamsupervisor.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationserver.h"
#include "support/pastdue.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/testdata.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QtTest>

namespace {

constexpr qint64 stallTimeoutMs = 2000; // the sandbox sends a keep-alive every 250 ms
constexpr double delayScale = 0.01;     // HTTP errors wait 50 ms, rate limits 600 ms

QString reconnectLine(qint64 ms)
{
    return QStringLiteral("Reconnecting the stream in %1 ms.").arg(ms);
}

} // namespace

class StreamResilienceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { removeAppFiles(); }

    void endedStreamReconnects_data();
    void endedStreamReconnects();
    void failedAnswerIsReportedAndRetried_data();
    void failedAnswerIsReportedAndRetried();
    void refusedStreamIsNotRetried_data();
    void refusedStreamIsNotRetried();
    void streamButtonCancelsThePendingReconnect();
    void streamReplacedByTheButtonIsNoOutage();
    void reachabilityIsHeardOnlyOnceTheStreamIsLost();
    void reachableNetworkCutsTheWait();
    void wakingFromSleepReopensTheStream();

private:
    int streamRequests() const;
    void expectOneLiveStream(Widget &window, const QStringList &listBefore);

    ScopedOverride<StreamTiming> timing{timingForNewStreamSessions()};
    ScopedOverride<NotifierTiming> notifier{notifierTiming()};
    NotificationServer notifications;
    ScopedSetting<QString> notificationBus{setNotificationBusAddress, QString()};
    SandboxService service{QStringList{QStringLiteral("--keepalive-seconds"), QStringLiteral("0.25")}};
    QByteArray storedPair;
};

void StreamResilienceTest::initTestCase()
{
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
    timing->stallTimeoutMs = stallTimeoutMs;
    timing->delayScale = delayScale;
    // A stream is back once it held for 300 ms.
    timing->healthyAfterMs = qint64(StreamTiming().healthyAfterMs * delayScale);
    // Every notification goes out as it is sent.
    notifier->minimumIntervalMs = 0;
    QVERIFY2(notifications.startBus(), qPrintable(notifications.failure));
    notificationBus.set(notifications.address());
    QVERIFY2(notifications.serve(), qPrintable(notifications.failure));
}

void StreamResilienceTest::init()
{
    QTRY_COMPARE(service.openStreams(), 0);
    writeAppFile("verification.ini", storedPair);
    service.writeVeriCer();
    service.control("POST", QStringLiteral("/log/clear"));
    notifications.sentSoFar();
    notifications.received.clear();
}

int StreamResilienceTest::streamRequests() const
{
    return int(service.requests(QStringLiteral("/2/user.json")).size());
}

// Exactly one stream is open, each message is listed once, after what the list held.
void StreamResilienceTest::expectOneLiveStream(Widget &window, const QStringList &listBefore)
{
    QTRY_COMPARE(service.openStreams(), 1);
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("live #skirmish")}}), 1);
    QTRY_COMPARE(listTexts(window), listBefore + QStringList{QStringLiteral("live #skirmish")});
    // A second copy of "live" through the stream would be listed before this marker.
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("marker #skirmish")}}), 1);
    QTRY_VERIFY(listTexts(window).contains(QStringLiteral("marker #skirmish")));
    const QStringList expected =
        listBefore + QStringList{QStringLiteral("live #skirmish"), QStringLiteral("marker #skirmish")};
    QCOMPARE(listTexts(window), expected);
    QCOMPARE(service.openStreams(), 1);
}

void StreamResilienceTest::endedStreamReconnects_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("redirect");
    QTest::newRow("dropped") << "drop"
                             << "Stream ended: network error"
                             << "Network error: ";
    QTest::newRow("closed by the service") << "close"
                                           << "Stream ended: the service closed it."
                                           << "The service closed the stream\n";
    QTest::newRow("stalled") << "stall"
                             << "Stream ended: stalled, no byte for 2000 ms."
                             << "Nothing arrived for 2 s\n";
}

void StreamResilienceTest::endedStreamReconnects()
{
    QFETCH(QString, how);
    QFETCH(QString, report);
    QFETCH(QString, notice);

    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    // Half a line is left in the reader when the stream ends: it came in one
    // piece with the line before it, so it has been read once that is listed.
    QCOMPARE(service.injectPieces({messageLine(QStringLiteral("before #skirmish")) + R"({"text":"half)"}), 1);
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("before #skirmish")});
    if (how == QLatin1String("drop"))
        QCOMPARE(service.dropStreams(), 1);
    else if (how == QLatin1String("close"))
        service.control("POST", QStringLiteral("/stream/close"));
    else
        QCOMPARE(service.stallStreams(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(debug.containsText(report), stallTimeoutMs + 10000);
    QTRY_VERIFY(debug.containsLine(reconnectLine(0)));
    QTRY_COMPARE(streamRequests(), 2);
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Stream open again.")));
    QCOMPARE(debug.count(QStringLiteral("Attempting reading TimeLine.")), 1);

    // The new stream starts with an empty line buffer: the rest of the old
    // line does not complete the half that was left.
    QTRY_COMPARE(service.openStreams(), 1);
    QCOMPARE(service.injectPieces({R"( more #skirmish"})"
                                   "\r\n"}),
             1);
    expectOneLiveStream(window, {QStringLiteral("before #skirmish")});
    QCOMPARE(streamRequests(), 2);

    const QList<ReceivedNotification> received = notifications.sentSoFar();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0).summary, QStringLiteral("Stream lost"));
    QVERIFY2(received.at(0).body.startsWith(notice)
                 && received.at(0).body.endsWith(QLatin1String("\nReconnecting by itself.")),
             qPrintable(received.at(0).body));
    QCOMPARE(received.at(1).summary, QStringLiteral("Stream back"));
}

void StreamResilienceTest::failedAnswerIsReportedAndRetried_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("notReported");
    QTest::addColumn<qint64>("firstWait");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("redirect");

    QTest::newRow("500 with the service's JSON error")
        << 500 << QByteArray(R"({"error":"Internal error"})") << "Stream ended: HTTP status 500 \"Internal error\""
        << QString() << qint64(50) << "HTTP status 500: Internal error\n"
        << false;
    // Its body looks like a tagged message: it must not reach the timeline.
    QTest::newRow("503 with a JSON line")
        << 503 << messageLine(QStringLiteral("down #skirmish"))
        << "Stream ended: HTTP status 503 \"{\\\"text\\\":\\\"down #skirmish\\\"}\"" << QString() << qint64(50)
        << "HTTP status 503: {\"text\":\"down #skirmish\"}\n"
        << false;
    QTest::newRow("503 with a 100 KiB page")
        << 503 << QByteArray(100 * 1024, 'x') << "(cut: the first 4096 of 102400 bytes)"
        << QString(QByteArray(4097, 'x')) << qint64(50) << "HTTP status 503: xxxx" << false;
    QTest::newRow("420 rate limited") << 420 << QByteArray("Enhance Your Calm")
                                      << "Stream ended: HTTP status 420 \"Enhance Your Calm\"" << QString()
                                      << qint64(600) << "HTTP status 420: Enhance Your Calm\n"
                                      << false;
    QTest::newRow("429 rate limited") << 429 << QByteArray(R"({"error":"Too Many Requests"})")
                                      << "Stream ended: HTTP status 429 \"Too Many Requests\"" << QString()
                                      << qint64(600) << "HTTP status 429: Too Many Requests\n"
                                      << false;
    // The same service under another name: a followed redirect would show up
    // in its log, with the Authorization header.
    QTest::newRow("redirect to another host")
        << 302 << QByteArray() << "Stream ended: HTTP status 302 \"redirect to localhost\"" << QString() << qint64(50)
        << "HTTP status 302: redirect to localhost\n"
        << true;
}

void StreamResilienceTest::failedAnswerIsReportedAndRetried()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, report);
    QFETCH(QString, notReported);
    QFETCH(qint64, firstWait);
    QFETCH(QString, notice);
    QFETCH(bool, redirect);

    // Two failed answers: the second wait doubles the first.
    const QString elsewhere = QStringLiteral("https://localhost:%1/elsewhere").arg(service.streamPort);
    service.answerNextStreams(status, body, 2, redirect ? elsewhere : QString());
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(debug.containsLine(reconnectLine(firstWait * 2)));
    QCOMPARE(debug.count(reconnectLine(firstWait)), 1);
    QVERIFY(debug.containsText(report));
    if (!notReported.isEmpty())
        QVERIFY(!debug.containsText(notReported));
    QVERIFY(!debug.containsText(QStringLiteral("Reading TimeLine")));

    QTRY_COMPARE(streamRequests(), 3);
    expectOneLiveStream(window, {});
    QCOMPARE(streamRequests(), 3);
    QCOMPARE(service.requests(QStringLiteral("/elsewhere")).size(), 0);
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Stream open again.")));

    // One outage, however many attempts it took.
    const QList<ReceivedNotification> received = notifications.sentSoFar();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0).summary, QStringLiteral("Stream lost"));
    // The body whole; only a page cut to the shown length is checked by its start.
    if (notice.endsWith(QLatin1Char('\n')))
        QCOMPARE(received.at(0).body, notice + QStringLiteral("Reconnecting by itself."));
    else
        QVERIFY2(received.at(0).body.startsWith(notice) && received.at(0).body.endsWith(QChar(0x2026)),
                 qPrintable(received.at(0).body));
    QCOMPARE(received.at(1).summary, QStringLiteral("Stream back"));
}

void StreamResilienceTest::refusedStreamIsNotRetried_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("reportsAfterTwoRefusals"); // a refused stored token is reported once
    QTest::newRow("401") << 401
                         << "Stored access token refused by the service: \"stream\" 401 \"Could not authenticate with "
                            "OAuth.\" - authorize again"
                         << QStringList{QStringLiteral("Authorize again")} << 1;
    QTest::newRow("403") << 403 << "Stream not reopened: the service refused it."
                         << QStringList{QStringLiteral("Stream lost"), QStringLiteral("Stream back")} << 2;
}

void StreamResilienceTest::refusedStreamIsNotRetried()
{
    QFETCH(int, status);
    QFETCH(QString, report);
    QFETCH(QStringList, notices);
    QFETCH(int, reportsAfterTwoRefusals);

    // Only the first request is refused: a retry would open a stream.
    service.answerNextStreams(status, R"({"error":"Could not authenticate with OAuth."})");
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(debug.containsLine(report));
    QVERIFY(debug.containsText(
        QStringLiteral("Stream ended: HTTP status %1 \"Could not authenticate with OAuth.\"").arg(status)));
    QVERIFY(!debug.containsText(QStringLiteral("Reconnecting")));
    // Past the longest wait a retry of any kind would have had (a rate
    // limit's, the first time), it has not come.
    QSignalSpy pastAnyRetry(pastDue(qint64(StreamBackoff::rateLimitedFirstMs * delayScale)), &QTimer::timeout);
    QTRY_COMPARE_WITH_TIMEOUT(pastAnyRetry.size(), 1, 30000);
    QCOMPARE(streamRequests(), 1);
    QCOMPARE(service.openStreams(), 0);

    // Refused again on the stream button; then the button opens it.
    const QString ended = QStringLiteral("Stream ended: HTTP status %1").arg(status);
    service.answerNextStreams(status, R"({"error":"Could not authenticate with OAuth."})");
    auto *button = streamButton(window);
    button->click();
    QTRY_COMPARE(streamRequests(), 2);
    QTRY_VERIFY(debug.lines().filter(ended).size() == 2);
    QCOMPARE(debug.count(report), reportsAfterTwoRefusals);
    button->click();
    expectOneLiveStream(window, {});
    if (notices.contains(QStringLiteral("Stream back")))
        QTRY_VERIFY(debug.containsLine(QStringLiteral("Stream open again.")));
    QCOMPARE(notifications.summariesSentSoFar(), notices);
}

void StreamResilienceTest::streamButtonCancelsThePendingReconnect()
{
    ScopedOverride slower(timingForNewStreamSessions());
    slower->delayScale = 0.05; // a rate limit waits 3 s
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("kept #skirmish")}}), 1);
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("kept #skirmish")});

    service.answerNextStreams(420, "Enhance Your Calm");
    QCOMPARE(service.dropStreams(), 1);
    QTRY_VERIFY(debug.containsLine(reconnectLine(3000)));
    // Due when the reconnect that the button replaces would be.
    QSignalSpy pastTheReplaced(pastDue(3000), &QTimer::timeout);
    QCOMPARE(streamRequests(), 2);
    QCOMPARE(listTexts(window), QStringList{QStringLiteral("kept #skirmish")});

    // The button opens the stream at once, as always clearing the list, and
    // the reconnect that was waiting never comes.
    const int reconnects = debug.count(QStringLiteral("Reconnecting the stream."));
    streamButton(window)->click();
    QCOMPARE(listTexts(window), QStringList());
    QTRY_COMPARE(service.openStreams(), 1);
    QCOMPARE(streamRequests(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(pastTheReplaced.size(), 1, 30000);
    QCOMPARE(streamRequests(), 3);
    QCOMPARE(debug.count(QStringLiteral("Reconnecting the stream.")), reconnects);
    expectOneLiveStream(window, {});
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Stream open again.")));
    QCOMPARE(notifications.summariesSentSoFar(),
             (QStringList{QStringLiteral("Stream lost"), QStringLiteral("Stream back")}));
}

void StreamResilienceTest::streamReplacedByTheButtonIsNoOutage()
{
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    auto *button = streamButton(window);
    button->click();
    QTRY_COMPARE(streamRequests(), 2);
    button->click();
    QTRY_COMPARE(streamRequests(), 3);
    expectOneLiveStream(window, {});
    QVERIFY(!debug.containsText(QStringLiteral("Stream ended")));
    QVERIFY(!debug.containsText(QStringLiteral("Reconnecting")));
    QCOMPARE(notifications.summariesSentSoFar(), QStringList());
}

// A client whose stream stays healthy never listens to the network's
// reachability (the backend costs memory and a thread); the first loss
// starts it.
void StreamResilienceTest::reachabilityIsHeardOnlyOnceTheStreamIsLost()
{
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 20000);
    QCOMPARE(service.injectMessage(QJsonObject{{QStringLiteral("text"), QStringLiteral("healthy #skirmish")}}), 1);
    QTRY_COMPARE(listTexts(window), QStringList{QStringLiteral("healthy #skirmish")});
    QTRY_VERIFY(StreamSession::of(&window)->supervisor().isHealthy());
    QVERIFY(!StreamSession::of(&window)->watchesReachability());

    QCOMPARE(service.dropStreams(), 1);
    QTRY_VERIFY(debug.containsLine(reconnectLine(0)));
    QVERIFY(StreamSession::of(&window)->watchesReachability());
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 20000);
}

// The system says the network is back: a wait after a network error is cut
// to the settle time, and the return says how long the timeline was out. A
// rate limit's wait is the service's and is never cut.
void StreamResilienceTest::reachableNetworkCutsTheWait()
{
    ScopedOverride longer(timingForNewStreamSessions());
    longer->delayScale = 40; // the second network wait is 10 s
    longer->settleMs = 200;
    service.flapStreams(QStringLiteral("byte"));
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(reconnectLine(10000)), 20000);
    const int before = streamRequests();
    service.flapStreams(QString());

    QElapsedTimer sinceReachable;
    NetworkReachability::instance()->report(false);
    NetworkReachability::instance()->report(true);
    sinceReachable.start();
    QTRY_COMPARE_WITH_TIMEOUT(streamRequests(), before + 1, 8000);
    const qint64 waited = sinceReachable.elapsed();
    qInfo("reconnect %lld ms after the network was reachable again (the back-off's wait: 10000 ms)", waited);
    QVERIFY(waited >= longer->settleMs);
    QTRY_COMPARE(service.openStreams(), 1);
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Stream open again.")));

    const QList<ReceivedNotification> received = notifications.sentSoFar();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(1).summary, QStringLiteral("Stream back"));
    QVERIFY2(QRegularExpression(QStringLiteral("^The timeline is live again after \\d+ s\\. "))
                 .match(received.at(1).body)
                 .hasMatch(),
             qPrintable(received.at(1).body));

    // A rate limit's wait (a minute, scaled) stays, however often the network
    // returns.
    service.answerNextStreams(420, "Enhance Your Calm");
    QCOMPARE(service.dropStreams(), 1);
    QTRY_VERIFY(debug.containsLine(reconnectLine(60000 * 40)));
    const int limited = streamRequests();
    NetworkReachability::instance()->report(false);
    NetworkReachability::instance()->report(true);
    QSignalSpy pastSettle(pastDue(5 * longer->settleMs), &QTimer::timeout);
    QTRY_COMPARE(pastSettle.size(), 1);
    QCOMPARE(streamRequests(), limited);
}

// After a sleep the stream's connection is most likely gone without a word:
// it is opened anew at once instead of after the stall timeout.
void StreamResilienceTest::wakingFromSleepReopensTheStream()
{
    ScopedOverride slowStall(timingForNewStreamSessions());
    slowStall->stallTimeoutMs = 90'000;
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(service.openStreams(), 1);
    QCOMPARE(service.stallStreams(), 1);

    emit StreamSession::of(&window)->resumeWatch().resumed(600'000);
    QVERIFY(debug.containsLine(QStringLiteral("Woke from a sleep of 600000 ms: checking the stream.")));
    QTRY_COMPARE_WITH_TIMEOUT(streamRequests(), 2, 20000);
    QVERIFY(!debug.containsText(QStringLiteral("Stream ended: stalled")));
    expectOneLiveStream(window, {});
}

QTEST_MAIN(StreamResilienceTest)
#include "tst_streamresilience.moc"
