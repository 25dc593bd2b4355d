// SPDX-License-Identifier: MIT
// What one window's stream keeps and decides beyond its current reply:
// "Timeline not started" and its once-per-window rule, the interplay of
// "Stream lost" and "Stream stopped" over an outage, when the network's
// reachability starts to be heard, and the own posts asked for again once
// the stream starts.
#include "stream/networkreachability.h"
#include "stream/streamsession.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Made at the first call and never deleted, so it outlives each session that listens to it. Tests
// that call report() on it reach the session, because countedReachability() hands out this same
// object.
NetworkReachability *testReachability()
{
    static NetworkReachability *const reachability = new NetworkReachability(false);
    return reachability;
}

// Kept outside the test class because the session gets countedReachability() as a plain function
// address, which can carry no state of its own. A test sets it to 0 before counting.
int reachabilityAsked = 0;

NetworkReachability *countedReachability()
{
    ++reachabilityAsked;
    return testReachability();
}

// The report of an end as the window makes it.
StreamEndReport endReport(const QString &end, std::optional<qint64> wait)
{
    StreamEndFacts facts;
    // With no HTTP status set, this is a connection that broke; the other two ends carry the
    // service's status and message.
    if (end == QLatin1String("network")) {
        facts.error = QNetworkReply::RemoteHostClosedError;
        facts.networkError = QStringLiteral("Connection closed");
    } else if (end == QLatin1String("stopped")) {
        facts.httpStatus = 403;
        facts.error = QNetworkReply::ContentAccessDenied;
        facts.serviceMessage = QStringLiteral("Forbidden");
    } else {
        // Any other word lands here, so a misspelt step counts as a refused token.
        facts.httpStatus = 401;
        facts.error = QNetworkReply::AuthenticationRequiredError;
        facts.serviceMessage = QStringLiteral("Could not authenticate with OAuth.");
    }
    // Passed on as it came from the supervisor: std::nullopt means that no reconnect is scheduled,
    // while 0 is a reconnect without delay.
    facts.reconnectWaitMs = wait;
    facts.stallTimeoutMs = 90'000;
    facts.streamButtonLabel = QStringLiteral("「stream」");
    facts.authorizeButtonLabel = QStringLiteral("「authorize」");
    facts.now = QDateTime::currentDateTimeUtc();
    return streamEndReport(facts);
}

// Writes each notice as summary/kind and joins them with commas. The kind is needed because the
// summary "Stream lost" goes with two kinds, "Stream lost/lost" and "Stream lost/stopped". An
// empty list gives an empty string, which is how the tables write a step that tells nothing.
QString described(const QList<DesktopNotification> &notices)
{
    QStringList parts;
    for (const DesktopNotification &notice : notices)
        parts << notice.summary + QLatin1Char('/')
                + (notice.kind == NotificationKind::StreamLost          ? QStringLiteral("lost")
                       : notice.kind == NotificationKind::StreamStopped ? QStringLiteral("stopped")
                       : notice.kind == NotificationKind::StreamBack    ? QStringLiteral("back")
                                                                        : QStringLiteral("other"));
    return parts.join(QLatin1Char(','));
}

} // namespace

// Lets the enum travel through QVariant, which the test's data column and QFETCH rely on.
Q_DECLARE_METATYPE(StreamAuthorities::State)

class StreamSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void timelineNotStarted_data();
    void timelineNotStarted();
    void noticesOfAnOutage_data();
    void noticesOfAnOutage();
    void reachabilityIsHeardFromTheFirstLoss();
    void ownPostsAreAskedAgainOnceAtStart();
    void refusalsAreToldOncePerWindow();
};

void StreamSessionTest::timelineNotStarted_data()
{
    QTest::addColumn<StreamAuthorities::State>("state");
    QTest::addColumn<QStringList>("refusals");
    QTest::addColumn<QString>("debugLine");
    QTest::addColumn<QString>("body"); // empty: nothing to tell
    // Ends the body of each row that has one. Its button label must stay the same as
    // facts.streamButtonLabel in the test, from which the session builds the sentence.
    const QString press = QStringLiteral(" Once it is in place, press 「stream」 in the window to start the timeline.");
    QTest::newRow("too large") << StreamAuthorities::State::TooLarge << QStringList()
                               << "Verification file \"/home/u/veri.cer\" over 1 MiB: not read"
                               << "The certificate file /home/u/veri.cer is over 1 MiB and is not read. It holds the "
                                  "PEM certificates of the authorities that the stream's host is checked against; see "
                                  "the manual page."
            + press;
    // Refused copies go into the body, joined by "; ", in place of the path first looked for. The
    // debug line is the same as for "none found". Its backslashes are part of the expected text:
    // the line is a quoted string with its inner quotes escaped, as QDebug prints a QString.
    QTest::newRow("copies passed over")
        << StreamAuthorities::State::NoCertificate
        << QStringList{QStringLiteral("/w/veri.cer: writable by others"), QStringLiteral("/etc/veri.cer: a link")}
        << "\"There is not verification file \\\"veri.cer\\\".\""
        << "No certificate file \"veri.cer\" could be used: /w/veri.cer: writable by others; /etc/veri.cer: a link. "
           "Only a file that nobody else can write, in a folder that nobody else can write, is read; see the manual "
           "page."
            + press;
    QTest::newRow("none found") << StreamAuthorities::State::NoCertificate << QStringList()
                                << "\"There is not verification file \\\"veri.cer\\\".\""
                                << "No certificate file \"veri.cer\" was found, first looked for as /w/veri.cer. It "
                                   "holds the PEM certificates of the authorities that the stream's host is checked "
                                   "against; see the manual page."
            + press;
    // Neither line nor notice, and the window's one notice is not used up either: the second call
    // in the test still tells it.
    QTest::newRow("ready: nothing") << StreamAuthorities::State::Ready << QStringList() << QString() << QString();
}

void StreamSessionTest::timelineNotStarted()
{
    QFETCH(StreamAuthorities::State, state);
    QFETCH(QStringList, refusals);
    QFETCH(QString, debugLine);
    QFETCH(QString, body);
    StreamSession session{StreamTiming()};
    // The facts are filled in for each row, including those its state does not use, so the exact
    // comparison of the body also shows that no unrelated path or refusal slips in.
    NotStartedFacts facts;
    facts.state = state;
    facts.certificatePath = QStringLiteral("/home/u/veri.cer");
    facts.refusals = refusals;
    facts.lookedForPath = QStringLiteral("/w/veri.cer");
    facts.streamButtonLabel = QStringLiteral("「stream」");

    const StreamNotices first = session.notStarted(facts);
    // An empty debugLine in the table stands for no line at all, not for one empty line.
    QCOMPARE(first.debugLines, debugLine.isEmpty() ? QStringList() : QStringList{debugLine});
    QCOMPARE(first.notices.size(), body.isEmpty() ? 0 : 1);
    if (!body.isEmpty()) {
        QCOMPARE(first.notices.first().kind, NotificationKind::TimelineNotStarted);
        QCOMPARE(first.notices.first().summary, QStringLiteral("Timeline not started"));
        QCOMPARE(first.notices.first().body, body);
    }
    // Once per window: the second try writes its line and tells nothing,
    // whatever the cause is then; another window tells it again.
    facts.state = StreamAuthorities::State::TooLarge;
    const StreamNotices second = session.notStarted(facts);
    QCOMPARE(second.debugLines.size(), 1);
    // The reverse of the first count: a row that told its notice gets 0 now, and the "ready" row,
    // which told nothing, gets 1.
    QCOMPARE(second.notices.size(), body.isEmpty() ? 1 : 0);
    StreamSession otherWindow{StreamTiming()};
    QCOMPARE(otherWindow.notStarted(facts).notices.size(), 1);
}

// Each step is an end of the current stream ("network": reconnecting,
// "stopped": a 403 that stays closed, "refused": a refused token) or "back"
// (a stream that held); beside it, what the desktop hears at that step.
void StreamSessionTest::noticesOfAnOutage_data()
{
    // The two lists run in parallel, one entry of "heard" for each step, with "" where the desktop
    // hears nothing.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("heard");
    QTest::newRow("an outage is told once")
        << QStringList{"network", "network", "network"} << QStringList{"Stream lost/lost", "", ""};
    QTest::newRow("a reconnecting outage that then stays closed says so, once")
        << QStringList{"network", "stopped", "stopped"} << QStringList{"Stream lost/lost", "Stream lost/stopped", ""};
    QTest::newRow("closed from the start: told once")
        << QStringList{"stopped", "stopped"} << QStringList{"Stream lost/stopped", ""};
    QTest::newRow("a refused token before any loss: only the refusal's own notice")
        << QStringList{"refused"} << QStringList{""};
    // Compare with the 403 after a loss, which keeps the summary "Stream lost" and changes only
    // the kind: here the summary becomes "Stream stopped" too.
    QTest::newRow("a refused token during an outage replaces its promise")
        << QStringList{"network", "refused"} << QStringList{"Stream lost/lost", "Stream stopped/stopped"};
    QTest::newRow("after the stream was back, a stream that stays closed is told again")
        << QStringList{"stopped", "back", "stopped"}
        << QStringList{"Stream lost/stopped", "Stream back/back", "Stream lost/stopped"};
    QTest::newRow("a new outage after the return is told again")
        << QStringList{"network", "back", "network"}
        << QStringList{"Stream lost/lost", "Stream back/back", "Stream lost/lost"};
}

void StreamSessionTest::noticesOfAnOutage()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, heard);
    StreamTiming timing;
    // Short, so that a "back" step soon passes the health time.
    timing.healthyAfterMs = 20;
    StreamSession session(timing);
    StreamSupervisor &supervisor = session.supervisor();
    QStringList told;
    for (const QString &step : steps) {
        if (step == QLatin1String("back")) {
            // The first byte alone does not make a stream healthy; it has to hold for
            // healthyAfterMs, so the step waits for that before it asks for the notice.
            supervisor.beginAttempt();
            supervisor.admit(200, "{");
            QTRY_VERIFY(supervisor.isHealthy());
            told << described({session.backNotice(1000)});
            continue;
        }
        supervisor.beginAttempt();
        // "stopped" and "refused" are the same failure to the supervisor, which then schedules
        // nothing and returns std::nullopt. Only the status in the report, 403 or 401, tells them
        // apart for the session.
        const StreamFailure failure =
            step == QLatin1String("network") ? StreamFailure::Network : StreamFailure::Refused;
        // The reconnect is scheduled before the notices are asked for, because the report must
        // already carry the wait.
        const StreamEndReport report = endReport(step, supervisor.scheduleReconnect(failure));
        told << described(session.endNotices(report));
    }
    QCOMPARE(told, heard);
}

void StreamSessionTest::reachabilityIsHeardFromTheFirstLoss()
{
    StreamTiming timing;
    timing.settleMs = 10;
    // Stretches the second wait from 250 ms to 25 s, so that it cannot run out by itself during
    // the test; the first wait is 0 and stays 0.
    timing.delayScale = 100;
    StreamSession session(timing, nullptr, &countedReachability);
    QSignalSpy due(&session.supervisor(), &StreamSupervisor::reconnectDue);
    // The counter is shared by the whole process, so counting starts from here.
    reachabilityAsked = 0;
    // A refused token is no loss: nothing to reconnect, nothing to hear.
    session.supervisor().beginAttempt();
    session.endNotices(endReport(QStringLiteral("refused"), std::nullopt));
    QCOMPARE(reachabilityAsked, 0);
    QVERIFY(!session.watchesReachability());

    // The first loss starts it, once; a second end asks nothing more.
    session.endNotices(
        endReport(QStringLiteral("network"), session.supervisor().scheduleReconnect(StreamFailure::Network)));
    QCOMPARE(reachabilityAsked, 1);
    QVERIFY(session.watchesReachability());
    QTRY_COMPARE(due.size(), 1); // the first wait, 0 ms
    session.supervisor().beginAttempt();
    // Second network failure in a row: 250 ms times the scale of 100 is 25,000 ms.
    const std::optional<qint64> wait = session.supervisor().scheduleReconnect(StreamFailure::Network);
    QCOMPARE(wait, 25'000);
    session.endNotices(endReport(QStringLiteral("network"), wait));
    QCOMPARE(reachabilityAsked, 1);

    // What it reports reaches the supervisor: the waiting reconnect goes.
    testReachability()->report(false);
    testReachability()->report(true);
    // QTRY_COMPARE gives up after 5 s by default, long before the 25 s wait ends, so a second
    // signal in that time can only come from the network's return, once the 10 ms settle time is
    // over.
    QTRY_COMPARE(due.size(), 2);
}

void StreamSessionTest::ownPostsAreAskedAgainOnceAtStart()
{
    StreamSession session{StreamTiming()};
    QVERIFY(!session.ownPostsDueAtStart());
    // The flag true marks the posts as still owed, false as answered. ownPostsDueAtStart() reports
    // the mark and clears it in the same call, so asking is not free of effect and the order of
    // these checks matters.
    session.ownPostsAnswered(true);
    QVERIFY(session.ownPostsDueAtStart());
    // Asked for once: the next start asks again only after another failure.
    QVERIFY(!session.ownPostsDueAtStart());
    session.ownPostsAnswered(true);
    // A later good answer takes back the failure before it, so the start has nothing to ask for
    // again.
    session.ownPostsAnswered(false);
    QVERIFY(!session.ownPostsDueAtStart());
}

// A copy of "veri.cer" passed over is told once however often the stream
// opens, a new refusal beside it still is, and each window tells its own.
void StreamSessionTest::refusalsAreToldOncePerWindow()
{
    // The whole text is what is compared, path and reason together, so each string here stands for
    // one refusal.
    const QString working = QStringLiteral("\"/home/u/veri.cer\" refused: a file that others can write");
    const QString system = QStringLiteral("\"/etc/xdg/skirmish/veri.cer\" refused: a file of another user");
    StreamSession first{StreamTiming()};
    // Returns just those refusals this session has not returned before, and remembers them in the
    // same call.
    QCOMPARE(first.refusalsToTell({working}), QStringList{working});
    QCOMPARE(first.refusalsToTell({working}), QStringList());
    // The known refusal is left out of the mixed list, and the new one beside it comes through.
    QCOMPARE(first.refusalsToTell({working, system}), QStringList{system});
    StreamSession second{StreamTiming()};
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    QCOMPARE(second.refusalsToTell({working, system}), (QStringList{working, system}));
}

// Supplies the application object and with it the event handling that the timers and the QTRY_
// checks above depend on.
QTEST_MAIN(StreamSessionTest)
#include "tst_streamsession.moc"
