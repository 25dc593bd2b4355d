// SPDX-License-Identifier: MIT
// The stream's back-off schedule and the budget of attempts it leaves a
// flapping peer, how a sleep shows between the clocks, and an outage's length
// in a few words.
#include "stream/streambackoff.h"
#include "stream/streamend.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using Delays = QList<qint64>;

// QFETCH moves each value through a QVariant, so the enum has to be known to Qt's meta-type system
// before it can be a test column.
Q_DECLARE_METATYPE(StreamFailure)

namespace {

// Feeds the failures in order to the caller's own back-off, so its counts carry over into a later
// call on the same object. A failure without a delay becomes -1, which lets one plain list hold
// waits and refusals alike.
Delays delaysAfter(StreamBackoff &backoff, const QList<StreamFailure> &failures)
{
    Delays delays;
    for (StreamFailure failure : failures)
        delays.append(backoff.delayAfter(failure).value_or(-1));
    return delays;
}

} // namespace

// Most slots come in pairs: the one ending in _data fills a table and its partner runs once for
// each row. Every test that needs a StreamBackoff builds its own, so no failure count leaks from
// one row or test into the next.
class StreamBackoffTest : public QObject
{
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
    void longRunsStayAtTheirCeiling_data();
    void longRunsStayAtTheirCeiling();
    void resetStartsEveryKindAgain();
    void outageInAFewWords_data();
    void outageInAFewWords();
    void sleepIsAJumpBetweenTheClocks_data();
    void sleepIsAJumpBetweenTheClocks();
    void flappingBudget_data();
    void flappingBudget();
    void streamPageStatesTheBudget();
};

void StreamBackoffTest::schedule_data()
{
    QTest::addColumn<QList<StreamFailure>>("failures");
    QTest::addColumn<Delays>("expected");

    const auto network = StreamFailure::Network;
    const auto http = StreamFailure::Http;
    const auto limited = StreamFailure::RateLimited;
    // The nth failure waits (n - 1) * 250 ms, so the fifth waits 1000 ms.
    QTest::newRow("network: at once, then 250 ms longer each time")
        << QList<StreamFailure>(5, network) << Delays{0, 250, 500, 750, 1000};
    // Six doublings take 5 s to 320 s at the seventh failure; the eighth and ninth show that the
    // wait then stays there.
    QTest::newRow("HTTP: 5 s doubling up to 320 s")
        << QList<StreamFailure>(9, http) << Delays{5000, 10000, 20000, 40000, 80000, 160000, 320000, 320000, 320000};
    QTest::newRow("rate limited: 60 s doubling")
        << QList<StreamFailure>(5, limited) << Delays{60000, 120000, 240000, 480000, 960000};
    QTest::newRow("refused: no retry") << QList<StreamFailure>(2, StreamFailure::Refused) << Delays{-1, -1};
    // The third network failure waits 500 ms although other kinds came between, and the second
    // HTTP failure waits 10 s: a failure of one kind neither advances nor clears the count of
    // another.
    QTest::newRow("each kind counts its own failures")
        << QList<StreamFailure>{network, http, network, limited, http, StreamFailure::Refused, network}
        << Delays{0, 5000, 250, 60000, 10000, -1, 500};
}

void StreamBackoffTest::schedule()
{
    QFETCH(QList<StreamFailure>, failures);
    QFETCH(Delays, expected);
    StreamBackoff backoff;
    QCOMPARE(delaysAfter(backoff, failures), expected);
}

void StreamBackoffTest::longRunsStayAtTheirCeiling_data()
{
    QTest::addColumn<StreamFailure>("failure");
    QTest::addColumn<qint64>("ceiling");
    QTest::newRow("network") << StreamFailure::Network << StreamBackoff::networkMaxMs;
    QTest::newRow("HTTP") << StreamFailure::Http << StreamBackoff::httpMaxMs;
    QTest::newRow("rate limited") << StreamFailure::RateLimited << StreamBackoff::rateLimitedMaxMs;
}

// Runs far beyond the point where doubling would overflow: 5000 ms doubled some 51 times no longer
// fits in a qint64. A wrapped value would show as a delay that falls or leaves the range.
void StreamBackoffTest::longRunsStayAtTheirCeiling()
{
    QFETCH(StreamFailure, failure);
    QFETCH(qint64, ceiling);
    StreamBackoff backoff;
    // Starts below 0 so that a first delay of 0 passes. Once a real delay has been seen, a missing
    // one (-1) fails the check as a decrease.
    qint64 previous = -1;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const qint64 delay = backoff.delayAfter(failure).value_or(-1);
        QVERIFY2(delay >= previous && delay <= ceiling,
                 qPrintable(QStringLiteral("attempt %1: %2").arg(attempt).arg(delay)));
        previous = delay;
    }
    // The check in the loop also holds for a schedule that levels off too low, so the last delay
    // has to equal the ceiling.
    QCOMPARE(previous, ceiling);
}

void StreamBackoffTest::resetStartsEveryKindAgain()
{
    StreamBackoff backoff;
    // The 65th network failure already waits 64 * 250 ms = 16 s, so 70 of them leave that count at
    // its ceiling before the reset.
    delaysAfter(backoff, QList<StreamFailure>(70, StreamFailure::Network));
    delaysAfter(backoff, QList<StreamFailure>(3, StreamFailure::Http));
    delaysAfter(backoff, QList<StreamFailure>(3, StreamFailure::RateLimited));
    backoff.reset();
    QCOMPARE(delaysAfter(backoff, {StreamFailure::Network, StreamFailure::Http, StreamFailure::RateLimited}),
             (Delays{0, 5000, 60000}));
}

void StreamBackoffTest::outageInAFewWords_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("words");
    QTest::newRow("seconds") << qint64(45'000) << "45 s";
    QTest::newRow("rounded down") << qint64(1'499) << "1 s";
    QTest::newRow("one and a half seconds, rounded up") << qint64(1'500) << "2 s";
    // Rounding to whole seconds comes before the split into units: 59.5 s becomes 60 s and then 1
    // min 0 s, not 60 s.
    QTest::newRow("rounded up to a minute") << qint64(59'500) << "1 min 0 s";
    QTest::newRow("minutes and seconds") << qint64(252'000) << "4 min 12 s";
    QTest::newRow("one minute") << qint64(60'000) << "1 min 0 s";
    // 7530 s is 2 h 5 min 30 s. From an hour on the seconds are left out, and the half minute does
    // not round the minutes up.
    QTest::newRow("hours and minutes") << qint64(7'530'000) << "2 h 5 min";
    QTest::newRow("nothing") << qint64(-5) << "0 s";
}

void StreamBackoffTest::outageInAFewWords()
{
    QFETCH(qint64, ms);
    QFETCH(QString, words);
    QCOMPARE(outageLength(ms), words);
    // The notification has to word the length just as outageLength() does; only the part after
    // "after " is pinned here, not the whole sentence.
    QVERIFY(streamBackNotice(ms).body.contains(QStringLiteral("after ") + words));
    QCOMPARE(streamBackNotice(ms).kind, NotificationKind::StreamBack);
}

// A sleep shows as the wall clock's step less the monotonic clock's: 605 s - 5 s = 600 s. A
// difference of 900 ms is too small to count, and a wall clock that goes backwards is no sleep.
void StreamBackoffTest::sleepIsAJumpBetweenTheClocks_data()
{
    QTest::addColumn<qint64>("wallStep");
    QTest::addColumn<qint64>("monotonicStep");
    QTest::addColumn<qint64>("slept");
    QTest::newRow("awake") << qint64(5'000) << qint64(5'000) << qint64(-1);
    QTest::newRow("a busy event loop") << qint64(60'000) << qint64(60'000) << qint64(-1);
    QTest::newRow("small adjustment") << qint64(5'900) << qint64(5'000) << qint64(-1);
    QTest::newRow("slept ten minutes") << qint64(605'000) << qint64(5'000) << qint64(600'000);
    QTest::newRow("clock set back") << qint64(-3'600'000) << qint64(5'000) << qint64(-1);
}

void StreamBackoffTest::sleepIsAJumpBetweenTheClocks()
{
    QFETCH(qint64, wallStep);
    QFETCH(qint64, monotonicStep);
    QFETCH(qint64, slept);
    // The two clocks start from unrelated values, so only their steps can be compared. Each pair
    // is wall time first, then monotonic time.
    const std::optional<qint64> found =
        sleptBetween(1'700'000'000'000, 1'000, 1'700'000'000'000 + wallStep, 1'000 + monotonicStep, 10'000);
    QCOMPARE(found, slept < 0 ? std::nullopt : std::optional<qint64>(slept));
}

// The most attempts a peer that fails every attempt sees in ten minutes,
// from the schedule itself.
void StreamBackoffTest::flappingBudget_data()
{
    // The list is a cycle that repeats until the time is used up, so one entry stands for a peer
    // that fails the same way for ever. Attempts are taken to last no time; the 71st network
    // attempt falls at 520 s + 5 * 16 s = 600 s, so the end of the span counts.
    QTest::addColumn<QList<StreamFailure>>("failures");
    QTest::addColumn<int>("budget");
    const auto network = StreamFailure::Network;
    // 0, 250, 500 ms ... 16 s: 66 attempts in 520 s, then one every 16 s.
    QTest::newRow("closed at once") << QList<StreamFailure>{network} << 71;
    // 0 s, 5 s, 0.25 s, 10 s, 0.5 s, 20 s ... 320 s.
    QTest::newRow("200 and 503 by turns") << QList<StreamFailure>{network, StreamFailure::Http} << 14;
    // 60 s, 120 s, 240 s: the next would come after 900 s.
    QTest::newRow("420") << QList<StreamFailure>{StreamFailure::RateLimited} << 4;
    QTest::newRow("refused: the first attempt only") << QList<StreamFailure>{StreamFailure::Refused} << 1;
}

void StreamBackoffTest::flappingBudget()
{
    QFETCH(QList<StreamFailure>, failures);
    QFETCH(int, budget);
    QCOMPARE(StreamBackoff::mostAttemptsWithin(600'000, failures), budget);
}

// docs/stream.md gives the budget in words; they are the schedule's.
void StreamBackoffTest::streamPageStatesTheBudget()
{
    // Without SKIRMISH_SOURCE_DIR in the environment the path becomes /docs/stream.md, and the
    // test most likely stops at the open below.
    QFile page(qEnvironmentVariable("SKIRMISH_SOURCE_DIR") + QStringLiteral("/docs/stream.md"));
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
    // Folds line breaks and runs of spaces into single spaces, so the page may wrap its sentences
    // anywhere.
    const QString text = QString::fromUtf8(page.readAll()).simplified();
    // Gives -1 when the sentence is not found. No budget is negative, so rewording the page
    // without changing the pattern here fails the test.
    const auto stated = [&](const QString &pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    QCOMPARE(stated(QStringLiteral("at most (\\d+) attempts in the first ten minutes")),
             StreamBackoff::mostAttemptsWithin(600'000, {StreamFailure::Network}));
    QCOMPARE(stated(QStringLiteral("both schedules grow \\(at most (\\d+) attempts in ten minutes\\)")),
             StreamBackoff::mostAttemptsWithin(600'000, {StreamFailure::Network, StreamFailure::Http}));
}

QTEST_MAIN(StreamBackoffTest)
#include "tst_streambackoff.moc"
