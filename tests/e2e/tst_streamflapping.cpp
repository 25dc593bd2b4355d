// SPDX-License-Identifier: MIT
// The stream against a flapping service: every stream request is answered and
// ended at once (one byte, one keep-alive line, one post, or 200 and 503 by
// turns). Over a stretch that stands for ten minutes of the real timings, the
// client stays within its attempt budget and the desktop hears of the outage
// once. A stream that holds ends the outage, and when it drops later the
// stream reconnects at once.
#include "base/desktopnotifier.h"
#include "stream/networkreachability.h"
#include "stream/streambackoff.h"
#include "stream/streamtiming.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationserver.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "window/widget.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <iostream>

namespace {

// Ten minutes of waits pass in 6 s; the real client's TLS handshakes and
// requests are not scaled, so they only make the attempts fewer.
constexpr double delayScale = 0.01;
constexpr qint64 tenMinutesMs = 600'000;
constexpr qint64 stretchMs = qint64(tenMinutesMs * delayScale);

const QString flappingText = QStringLiteral("flapping #skirmish");

} // namespace

class StreamFlappingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { removeAppFiles(); }

    void flappingStaysWithinTheAttemptBudget_data();
    void flappingStaysWithinTheAttemptBudget();
    void streamThatHeldReconnectsAtOnce();
    void reachabilityFlappingAgainstARateLimit();

private:
    int streamRequests() const;
    int streamRequestsWithReason(const QString &reason) const;

    NotificationServer notifications;
    ScopedSetting<QString> notificationBus{setNotificationBusAddress, QString()};
    SandboxService service{QStringList{QStringLiteral("--keepalive-seconds"), QStringLiteral("0.25")}};
    QByteArray storedPair;
    ScopedOverride<StreamTiming> timing{timingForNewStreamSessions()};
    ScopedOverride<NotifierTiming> notifierPace{notifierTiming()};
};

void StreamFlappingTest::initTestCase()
{
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
    QVERIFY2(notifications.startBus(), qPrintable(notifications.failure));
    notificationBus.set(notifications.address());
    QVERIFY2(notifications.serve(), qPrintable(notifications.failure));
}

void StreamFlappingTest::init()
{
    timing->stallTimeoutMs = 2000; // the sandbox sends a keep-alive every 250 ms
    timing->delayScale = delayScale;
    timing->healthyAfterMs = qint64(StreamTiming().healthyAfterMs * delayScale);
    // Every notification that the client sends goes out and is counted.
    notifierPace->minimumIntervalMs = 0;
    QTRY_COMPARE(service.openStreams(), 0);
    writeAppFile("verification.ini", storedPair);
    service.writeVeriCer();
    service.control("POST", QStringLiteral("/log/clear"));
    notifications.summariesSentSoFar();
    notifications.received.clear();
}

void StreamFlappingTest::cleanup()
{
    service.flapStreams(QString());
    timing.restore();
    notifierPace.restore();
}

int StreamFlappingTest::streamRequests() const
{
    return int(service.requests(QStringLiteral("/2/user.json")).size());
}

int StreamFlappingTest::streamRequestsWithReason(const QString &reason) const
{
    int count = 0;
    for (const QJsonValue &entry : service.requests(QStringLiteral("/2/user.json")))
        count += entry.toObject().value(QLatin1String("reason")).toString() == reason;
    return count;
}

void StreamFlappingTest::flappingStaysWithinTheAttemptBudget_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("budget");
    // Waits of 0, 250, 500 ms ... up to 16 s, then 16 s (71 attempts in ten
    // minutes at most, docs/stream.md).
    const int closedAtOnce = StreamBackoff::mostAttemptsWithin(tenMinutesMs, {StreamFailure::Network});
    QTest::newRow("200, one byte, close") << "byte" << closedAtOnce;
    QTest::newRow("200, one keep-alive line, close") << "keepalive" << closedAtOnce;
    QTest::newRow("200, one post, close") << "post" << closedAtOnce;
    // Both schedules grow: 0 s, 5 s, 0.25 s, 10 s, 0.5 s, 20 s ... 320 s
    // (14 attempts in ten minutes at most).
    QTest::newRow("200 and 503 by turns")
        << "alternate"
        << StreamBackoff::mostAttemptsWithin(tenMinutesMs, {StreamFailure::Network, StreamFailure::Http});
}

void StreamFlappingTest::flappingStaysWithinTheAttemptBudget()
{
    QFETCH(QString, mode);
    QFETCH(int, budget);

    service.flapStreams(mode, flappingText);
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(streamRequests() > 0);
    const int before = streamRequests();
    QElapsedTimer stretch;
    stretch.start();
    QTest::qWait(int(stretchMs));
    const int attempts = streamRequests() - before + 1;
    const QStringList summaries = notifications.summariesSentSoFar();
    // The figures for the record (the debug capture takes qInfo's lines).
    std::cout << qPrintable(QStringLiteral("%1: %2 attempts in a stretch of %3 ms (ten minutes); %4 \"Stream lost\", "
                                           "%5 \"Stream back\"")
                                .arg(mode)
                                .arg(attempts)
                                .arg(stretch.elapsed())
                                .arg(summaries.count(QStringLiteral("Stream lost")))
                                .arg(summaries.count(QStringLiteral("Stream back"))))
              << std::endl;

    QVERIFY2(attempts <= budget, qPrintable(QString::number(attempts)));
    // It keeps trying: no wait goes past the schedule's ceiling, and the
    // attempts keep coming however slow the machine is.
    const qint64 ceiling = qint64(
        (mode == QLatin1String("alternate") ? StreamBackoff::httpMaxMs : StreamBackoff::networkMaxMs) * delayScale);
    const QRegularExpression waitLine(QStringLiteral("^Reconnecting the stream in (\\d+) ms\\.$"));
    int waits = 0;
    for (const QString &line : debug.lines()) {
        const QRegularExpressionMatch match = waitLine.match(line);
        if (!match.hasMatch())
            continue;
        ++waits;
        QVERIFY2(match.captured(1).toLongLong() <= ceiling, qPrintable(line));
    }
    QVERIFY(waits > 0);
    QTRY_VERIFY_WITH_TIMEOUT(streamRequests() - before + 1 >= 5, 60000);
    QCOMPARE(summaries, QStringList{QStringLiteral("Stream lost")});
    QVERIFY(!debug.containsLine(QStringLiteral("Stream open again.")));

    // Each post is listed as it arrives, once per stream that brought it.
    if (mode == QLatin1String("post")) {
        service.flapStreams(QString());
        QTRY_COMPARE(service.openStreams(), 1);
        QCOMPARE(listTexts(window).count(flappingText), streamRequestsWithReason(QStringLiteral("flapping: post")));
    }
}

void StreamFlappingTest::streamThatHeldReconnectsAtOnce()
{
    service.flapStreams(QStringLiteral("byte"));
    DebugCapture debug;
    Widget window;
    const QString atOnce = QStringLiteral("Reconnecting the stream in 0 ms.");
    // Five failed attempts: the waits have grown.
    QTRY_VERIFY(streamRequests() >= 5);
    QCOMPARE(debug.count(atOnce), 1);

    // A stream that holds past the health time ends the outage once.
    service.flapStreams(QString());
    QTRY_COMPARE(service.openStreams(), 1);
    QTRY_VERIFY(debug.containsLine(QStringLiteral("Stream open again.")));
    QCOMPARE(debug.count(QStringLiteral("Stream open again.")), 1);
    QCOMPARE(notifications.summariesSentSoFar(),
             (QStringList{QStringLiteral("Stream lost"), QStringLiteral("Stream back")}));

    // Dropped after that, it is a new outage that starts again at once.
    const int requests = streamRequests();
    QCOMPARE(service.dropStreams(), 1);
    QTRY_COMPARE(debug.count(atOnce), 2);
    QTRY_COMPARE(streamRequests(), requests + 1);
    QTRY_COMPARE(service.openStreams(), 1);
}

// The network drops for half a second every 4 s while the service answers
// every stream with "420 Enhance Your Calm": the network's return cuts no
// rate-limit wait, so the requests stay within the schedule (60 s, 120 s,
// 240 s ... : 4 in ten minutes) plus the one cut the rule allows.
void StreamFlappingTest::reachabilityFlappingAgainstARateLimit()
{
    // Scaled, the network is reachable for 35 ms of every 40: a settle time of
    // 10 ms leaves the event loop room, so that every return could cut.
    timing->settleMs = 10;
    service.answerNextStreams(420, "Enhance Your Calm", 50);
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(streamRequests() > 0);
    const int before = streamRequests();
    QTimer down;
    down.setSingleShot(true);
    connect(&down, &QTimer::timeout, this, [] { NetworkReachability::instance()->report(true); });
    QTimer flap;
    connect(&flap, &QTimer::timeout, this, [&down] {
        NetworkReachability::instance()->report(false);
        down.start(int(500 * delayScale));
    });
    flap.start(int(4000 * delayScale));
    QElapsedTimer stretch;
    stretch.start();
    QTest::qWait(int(stretchMs));
    flap.stop();
    const int attempts = streamRequests() - before + 1;
    const int budget = StreamBackoff::mostAttemptsWithin(tenMinutesMs, {StreamFailure::RateLimited}) + 1;
    std::cout << qPrintable(QStringLiteral("420 with the network flapping every 4 s: %1 attempts in a stretch of %2 ms "
                                           "(ten minutes), budget %3")
                                .arg(attempts)
                                .arg(stretch.elapsed())
                                .arg(budget))
              << std::endl;
    QVERIFY2(attempts <= budget, qPrintable(QString::number(attempts)));
    QVERIFY(debug.containsLine(QStringLiteral("Reconnecting the stream in 600 ms.")));
    QCOMPARE(notifications.summariesSentSoFar(), QStringList{QStringLiteral("Stream lost")});
}

QTEST_MAIN(StreamFlappingTest)
#include "tst_streamflapping.moc"
