// SPDX-License-Identifier: MIT
// What outlives one stream reply: which bytes are stream data, when an
// outage ends and how long it lasted, the one pending reconnect, what the
// network's return may cut, and the sleep watch.
#include "stream/streamsupervisor.h"
#include "support/pastdue.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

Q_DECLARE_METATYPE(StreamFailure)

class StreamSupervisorTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyA2xxBodyIsStreamData_data();
    void onlyA2xxBodyIsStreamData();
    void streamIsBackOnlyOnceItHeld();
    void streamThatHeldIsHealthyEvenIfItsTimerWasLate();
    void healthClock_data();
    void healthClock();
    void oneReconnectIsPending();
    void refusalCancelsThePendingReconnect();
    void delaysAreScaled();
    void networkReturnCutsOnlyANetworkWait_data();
    void networkReturnCutsOnlyANetworkWait();
    void networkReturnCutsOncePerOutage();
    void flappingNetworkStaysWithinTheSchedule_data();
    void flappingNetworkStaysWithinTheSchedule();
    void outageLengthComesWithTheReturn_data();
    void outageLengthComesWithTheReturn();
    void resumeWatchTellsOfASleep();
};

void StreamSupervisorTest::onlyA2xxBodyIsStreamData_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("data");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("206") << 206 << true;
    QTest::newRow("299") << 299 << true;
    QTest::newRow("no status") << 0 << false;
    QTest::newRow("199") << 199 << false;
    QTest::newRow("300") << 300 << false;
    QTest::newRow("401") << 401 << false;
    QTest::newRow("503") << 503 << false;
}

void StreamSupervisorTest::onlyA2xxBodyIsStreamData()
{
    QFETCH(int, status);
    QFETCH(bool, data);
    StreamSupervisor supervisor;
    supervisor.beginAttempt();
    const QByteArray bytes = R"({"text":"listed? #skirmish"})"
                             "\r\n";
    const StreamSupervisor::Admission admission = supervisor.admit(status, bytes);
    // The line reader gets these bytes, or nothing at all.
    QCOMPARE(admission.streamData.has_value(), data);
    QCOMPARE(admission.streamData.value_or(QByteArray()), data ? bytes : QByteArray());
    QCOMPARE(supervisor.serviceMessage().head(), data ? QByteArray() : bytes);
    // A new attempt forgets the last reply's message.
    supervisor.beginAttempt();
    QCOMPARE(supervisor.serviceMessage().length(), 0);
}

void StreamSupervisorTest::streamIsBackOnlyOnceItHeld()
{
    StreamTiming timing;
    timing.healthyAfterMs = 200;
    StreamSupervisor supervisor(timing);
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    supervisor.beginAttempt();
    QVERIFY(supervisor.admit(200, "{").firstData);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QVERIFY(supervisor.markLost());

    // A flapping peer: every stream takes the request, sends a line and ends.
    // Its bytes are read, but each end is one more failed attempt of the same
    // outage, and the waits follow on.
    for (const qint64 expected : {250, 500, 750}) {
        supervisor.beginAttempt();
        const StreamSupervisor::Admission admission = supervisor.admit(200, "\r\n");
        QVERIFY(admission.firstData);
        QCOMPARE(admission.streamData, QByteArray("\r\n"));
        QVERIFY(!supervisor.isHealthy());
        QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), expected);
        QVERIFY(!supervisor.markLost());
    }
    // An error answer or an empty read starts no stream.
    supervisor.beginAttempt();
    supervisor.admit(503, "busy");
    supervisor.admit(200, QByteArray());
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 5000);
    QCOMPARE(back.size(), 0);

    // A stream that holds for the health time ends the outage, once.
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    supervisor.admit(200, "}\r\n");
    QTRY_COMPARE(back.size(), 1);
    QVERIFY(supervisor.isHealthy());
    // Dropped after that, it reconnects at once: a new outage.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QVERIFY(supervisor.markLost());
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 5000);
    QCOMPARE(back.size(), 1);
}

void StreamSupervisorTest::streamThatHeldIsHealthyEvenIfItsTimerWasLate()
{
    StreamTiming timing;
    timing.healthyAfterMs = 50;
    StreamSupervisor supervisor(timing);
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QVERIFY(supervisor.markLost());
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    // The event loop is busy past the health time: the timer cannot fire.
    QTest::qSleep(100);
    QCOMPARE(back.size(), 0);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QCOMPARE(back.size(), 1);
    QVERIFY(supervisor.markLost());
}

// What starts the health clock, what stops it, and when it says "back".
void StreamSupervisorTest::healthClock_data()
{
    QTest::addColumn<bool>("afterAnOutage"); // a stream was lost before this attempt
    QTest::addColumn<QByteArray>("firstRead");
    QTest::addColumn<bool>("replacedByASilentAttempt"); // a new attempt begins inside the health time
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<int>("backs");
    QTest::addColumn<qint64>("nextNetworkWait"); // 0: the waits were reset

    QTest::newRow("outage, the stream holds: back once, waits reset")
        << true << QByteArray("{") << false << true << 1 << qint64(0);
    QTest::newRow("no outage, the stream holds: no back")
        << false << QByteArray("{") << false << true << 0 << qint64(0);
    QTest::newRow("outage, only an empty read: no clock, not the first data")
        << true << QByteArray() << false << false << 0 << qint64(250);
    QTest::newRow("outage, replaced inside its health time: the new silent stream is not healthy")
        << true << QByteArray("{") << true << false << 0 << qint64(250);
    QTest::newRow("no outage, replaced inside its health time: not healthy")
        << false << QByteArray("{") << true << false << 0 << qint64(250);
}

void StreamSupervisorTest::healthClock()
{
    QFETCH(bool, afterAnOutage);
    QFETCH(QByteArray, firstRead);
    QFETCH(bool, replacedByASilentAttempt);
    QFETCH(bool, healthy);
    QFETCH(int, backs);
    QFETCH(qint64, nextNetworkWait);
    StreamTiming timing;
    timing.healthyAfterMs = 100;
    StreamSupervisor supervisor(timing);
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    // One failed network attempt before: the next wait is 250 ms unless a
    // healthy stream resets the waits.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    if (afterAnOutage)
        QVERIFY(supervisor.markLost());

    supervisor.beginAttempt();
    QCOMPARE(supervisor.admit(200, firstRead).firstData, !firstRead.isEmpty());
    if (replacedByASilentAttempt)
        supervisor.beginAttempt();
    // Well past the health time of every stream above.
    QSignalSpy past(pastDue(2 * timing.healthyAfterMs), &QTimer::timeout);
    if (healthy)
        QTRY_VERIFY(supervisor.isHealthy());
    QTRY_COMPARE_WITH_TIMEOUT(past.size(), 1, 30000);
    QCOMPARE(supervisor.isHealthy(), healthy);
    QCOMPARE(back.size(), backs);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), nextNetworkWait);
    QCOMPARE(back.size(), backs);
}

void StreamSupervisorTest::oneReconnectIsPending()
{
    StreamSupervisor supervisor;
    QSignalSpy due(&supervisor, &StreamSupervisor::reconnectDue);
    QVERIFY(!supervisor.reconnectPending());
    const std::optional<qint64> httpWait = supervisor.scheduleReconnect(StreamFailure::Http);
    const std::optional<qint64> networkWait = supervisor.scheduleReconnect(StreamFailure::Network);
    QVERIFY(httpWait && networkWait);
    // Past the later of both due times, a replaced reconnect would have fired too.
    QSignalSpy pastBoth(pastDue(qMax(*httpWait, *networkWait)), &QTimer::timeout);
    QVERIFY(supervisor.reconnectPending());
    QTRY_COMPARE(due.size(), 1);
    QVERIFY(!supervisor.reconnectPending());
    QTRY_COMPARE_WITH_TIMEOUT(pastBoth.size(), 1, 30000);
    QCOMPARE(due.size(), 1);

    const std::optional<qint64> cancelledWait = supervisor.scheduleReconnect(StreamFailure::Network);
    QVERIFY(cancelledWait);
    QSignalSpy pastCancelled(pastDue(*cancelledWait), &QTimer::timeout);
    supervisor.cancelReconnect();
    QVERIFY(!supervisor.reconnectPending());
    QTRY_COMPARE_WITH_TIMEOUT(pastCancelled.size(), 1, 30000);
    QCOMPARE(due.size(), 1);
}

void StreamSupervisorTest::refusalCancelsThePendingReconnect()
{
    StreamSupervisor supervisor;
    supervisor.scheduleReconnect(StreamFailure::Http);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Refused), std::nullopt);
    QVERIFY(!supervisor.reconnectPending());
}

void StreamSupervisorTest::delaysAreScaled()
{
    StreamTiming timing;
    timing.delayScale = 0.01;
    StreamSupervisor supervisor(timing);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 50);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::RateLimited), 600);
    // The timings are the supervisor's own from when it was made.
    StreamSupervisor unscaled;
    QCOMPARE(unscaled.scheduleReconnect(StreamFailure::Http), 5000);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 100);
}

// Which waits the network's return cuts: only one after a network error,
// never one the service asked for, and only once the link has settled.
void StreamSupervisorTest::networkReturnCutsOnlyANetworkWait_data()
{
    QTest::addColumn<StreamFailure>("failure");
    QTest::addColumn<bool>("flapsWithinTheSettleTime");
    QTest::addColumn<bool>("cut");
    QTest::newRow("network error") << StreamFailure::Network << false << true;
    QTest::newRow("network error, the link drops again within the settle time")
        << StreamFailure::Network << true << false;
    QTest::newRow("420 rate limit") << StreamFailure::RateLimited << false << false;
    QTest::newRow("503") << StreamFailure::Http << false << false;
}

void StreamSupervisorTest::networkReturnCutsOnlyANetworkWait()
{
    QFETCH(StreamFailure, failure);
    QFETCH(bool, flapsWithinTheSettleTime);
    QFETCH(bool, cut);
    StreamTiming timing;
    timing.settleMs = 50;
    timing.delayScale = 100; // every wait is far longer than the test
    StreamSupervisor supervisor(timing);
    QSignalSpy due(&supervisor, &StreamSupervisor::reconnectDue);
    // Nothing waits: the network's return changes nothing.
    supervisor.networkReachable(true);
    QSignalSpy pastSettle(pastDue(timing.settleMs), &QTimer::timeout);
    QTRY_COMPARE(pastSettle.size(), 1);
    QCOMPARE(due.size(), 0);

    // The second failure of its kind: a wait longer than nothing.
    supervisor.scheduleReconnect(failure);
    QVERIFY(*supervisor.scheduleReconnect(failure) > 10'000);
    QElapsedTimer sinceReachable;
    sinceReachable.start();
    supervisor.networkReachable(true);
    if (flapsWithinTheSettleTime)
        supervisor.networkReachable(false);
    QSignalSpy pastItsSettle(pastDue(timing.settleMs), &QTimer::timeout);
    if (cut) {
        QTRY_COMPARE(due.size(), 1);
        QVERIFY(sinceReachable.elapsed() >= timing.settleMs);
    }
    QTRY_COMPARE(pastItsSettle.size(), 1);
    QCOMPARE(due.size(), int(cut));
    QCOMPARE(supervisor.reconnectPending(), !cut);
}

void StreamSupervisorTest::networkReturnCutsOncePerOutage()
{
    StreamTiming timing;
    timing.settleMs = 20;
    timing.healthyAfterMs = 50;
    timing.delayScale = 100;
    StreamSupervisor supervisor(timing);
    QSignalSpy due(&supervisor, &StreamSupervisor::reconnectDue);
    const auto returnAndSettle = [&] {
        supervisor.networkReachable(false);
        supervisor.networkReachable(true);
        QSignalSpy past(pastDue(timing.settleMs), &QTimer::timeout);
        QTRY_COMPARE(past.size(), 1);
    };
    // Waits of 0 and 250 ms (scaled): the second is cut.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QTRY_COMPARE(due.size(), 1);
    supervisor.beginAttempt();
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 25'000);
    returnAndSettle();
    QCOMPARE(due.size(), 2);

    // The attempt the cut sent fails as well: it counts for nothing, the
    // wait it cut comes again; the next return of this outage cuts nothing.
    supervisor.beginAttempt();
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 25'000);
    returnAndSettle();
    QCOMPARE(due.size(), 2);
    QVERIFY(supervisor.reconnectPending());
    // The schedule goes on as if the cut had not been: 500 ms next.
    QVERIFY(supervisor.reconnectNow());
    supervisor.beginAttempt();
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 50'000);

    // A stream that held ends the outage: the next one may be cut once again.
    supervisor.cancelReconnect();
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    QTRY_VERIFY(supervisor.isHealthy());
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QTRY_COMPARE(due.size(), 4);
    supervisor.beginAttempt();
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 25'000);
    returnAndSettle();
    QCOMPARE(due.size(), 5);
    // The attempt the cut sent holds: dropped later, it is a new outage that
    // starts at once, not the cut wait again.
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    QTRY_VERIFY(supervisor.isHealthy());
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
}

// A peer that fails every attempt at once while the network comes and goes
// faster than the waits: the attempts stay within the schedule plus the one
// cut. Every wait is at its ceiling from the start (16 s, 320 s, a day for a
// rate limit after many failures; scaled down), so the schedule alone gives
// one attempt per wait.
void StreamSupervisorTest::flappingNetworkStaysWithinTheSchedule_data()
{
    QTest::addColumn<StreamFailure>("failure");
    QTest::addColumn<double>("delayScale");
    QTest::addColumn<int>("cuts");
    QTest::newRow("network error") << StreamFailure::Network << 0.01 << 1;
    QTest::newRow("503") << StreamFailure::Http << 0.0005 << 0;
    QTest::newRow("420") << StreamFailure::RateLimited << 0.000002 << 0;
}

void StreamSupervisorTest::flappingNetworkStaysWithinTheSchedule()
{
    QFETCH(StreamFailure, failure);
    QFETCH(double, delayScale);
    QFETCH(int, cuts);
    StreamTiming timing;
    timing.settleMs = 10;
    timing.delayScale = delayScale;
    StreamSupervisor supervisor(timing);
    qint64 wait = 0;
    for (int i = 0; i < 100; ++i)
        wait = *supervisor.scheduleReconnect(failure);
    QVERIFY2(wait >= 150 && wait <= 200, qPrintable(QString::number(wait)));
    int attempts = 0;
    connect(&supervisor, &StreamSupervisor::reconnectDue, this, [&] {
        ++attempts;
        supervisor.beginAttempt();
        supervisor.scheduleReconnect(failure);
    });
    // The link drops and comes back every 40 ms, each time for longer than
    // the settle time, over ten waits.
    QTimer flap;
    connect(&flap, &QTimer::timeout, this, [&] {
        supervisor.networkReachable(false);
        supervisor.networkReachable(true);
    });
    flap.start(40);
    QSignalSpy over(pastDue(10 * wait), &QTimer::timeout);
    QTRY_COMPARE_WITH_TIMEOUT(over.size(), 1, 30'000);
    flap.stop();
    qInfo("%d attempts in ten waits", attempts);
    QVERIFY2(attempts <= 10 + cuts, qPrintable(QString::number(attempts)));
    QVERIFY(attempts >= 5);
}

void StreamSupervisorTest::outageLengthComesWithTheReturn_data()
{
    QTest::addColumn<int>("failedAttempts"); // between the loss and the stream that held
    QTest::newRow("the next attempt holds") << 0;
    QTest::newRow("two failed attempts, each with a first byte") << 2;
}

void StreamSupervisorTest::outageLengthComesWithTheReturn()
{
    QFETCH(int, failedAttempts);
    StreamTiming timing;
    timing.healthyAfterMs = 50;
    StreamSupervisor supervisor(timing);
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    supervisor.scheduleReconnect(StreamFailure::Network);
    QVERIFY(supervisor.markLost());
    QElapsedTimer outage;
    outage.start();
    const int step = 200;
    // Attempts that begin and fail inside the health time are the same
    // outage: its length still counts from the first loss.
    for (int attempt = 0; attempt < failedAttempts; ++attempt) {
        QTest::qWait(step);
        supervisor.beginAttempt();
        supervisor.admit(200, "{");
        supervisor.scheduleReconnect(StreamFailure::Network);
        QVERIFY(!supervisor.markLost());
    }
    QTest::qWait(step);
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    const qint64 atFirstBytes = outage.elapsed();
    QTRY_COMPARE(back.size(), 1);
    const qint64 told = back.first().first().toLongLong();
    // From the loss to the first bytes of the stream that held, not to the
    // end of its health time.
    QVERIFY2(told >= (failedAttempts + 1) * step && told <= atFirstBytes, qPrintable(QString::number(told)));
}

void StreamSupervisorTest::resumeWatchTellsOfASleep()
{
    ResumeWatch watch;
    QSignalSpy resumed(&watch, &ResumeWatch::resumed);
    watch.look(1'000'000, 100);
    watch.look(1'005'000, 5'100);
    QCOMPARE(resumed.size(), 0);
    watch.look(1'905'000, 10'100);
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(resumed.first().first().toLongLong(), 895'000);
    // The next look compares with this one.
    watch.look(1'910'000, 15'100);
    QCOMPARE(resumed.size(), 1);
}

QTEST_MAIN(StreamSupervisorTest)
#include "tst_streamsupervisor.moc"
