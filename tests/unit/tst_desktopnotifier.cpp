// SPDX-License-Identifier: MIT
// The desktop notifier: the pure rules (one notification of a kind a minute,
// with what came in between folded into it; a bounded outbox; the text as
// shown) and, against a private session bus and a notification service that
// records what it receives, what arrives: in order, tied to the application,
// each kind in one bubble, hostile or huge texts made harmless; a missing,
// hung or slow bus or service never makes the caller wait.

#include "base/desktopnotifier.h"
#include "deployment.h"
#include "support/notificationserver.h"
#include "support/scopedoverride.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtTest>

// Checks the notifier at two levels. The throttle, the outbox and the text rules are driven
// directly as plain values with made-up times; everything else goes through notifyDesktop to a
// recording service on a private bus and is checked by what arrives there. The fixture holds one
// bus for the whole run, and init resets the service and the throttle before each test. Sending is
// asynchronous, so a test waits for an arrival, or sends a marker behind its own notifications,
// before it counts. Tests that depend on which bubbles are up start a second bus and point the
// notifier there for their scope.
Q_DECLARE_METATYPE(NotificationKind)
Q_DECLARE_METATYPE(DesktopNotification)

namespace {

using Offers = QList<QPair<qint64, QString>>; // (time, body) of a notification of one kind
using Queued = QList<QPair<QString, int>>;    // (body, folded) in the order of the queue

// The trailing 0 is the folded count: this notification stands for itself alone. The summary is
// fixed because later tests look the bubble up by it, and the kind is one that the throttle lets
// through at once.
DesktopNotification postNotSent(const QString &body)
{
    return {NotificationKind::PostNotSent, QStringLiteral("Post not sent"), body, 0};
}

} // namespace

// Qt Test runs the private slots in the order declared, with init before each test and again
// before each row of a data table. State that outlives a test is therefore either reset in init or
// put back by a scoped object inside the test.
class DesktopNotifierTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. If its QVERIFY2 fails, Qt Test runs none of them, so no test has
    // to cope with a bus that did not start.
    void initTestCase();
    void init();

    void oneAMinuteWithTheRestFolded_data();
    void oneAMinuteWithTheRestFolded();
    void kindsAreThrottledApart();
    void earlierDueKindGoesOutFirst();
    void foldedBody_data();
    void foldedBody();
    void outboxStaysBounded();
    void outboxAtExitKeepsWhatOutlivesTheProgram();
    void outboxFolds_data();
    void outboxFolds();
    void shownText_data();
    void shownText();

    void notificationsArriveInOrder();
    void eachKindIsTiedToTheApplication_data();
    void eachKindIsTiedToTheApplication();
    void laterNotificationOfAKindReplacesItsBubble();
    void actionsAreOfferedWhereTheServiceHasThem_data();
    void actionsAreOfferedWhereTheServiceHasThem();
    void offeredActionsComeBackOnTheApplicationThread();
    void floodOfAKindShowsOneFoldedNotification();
    void markupIsEscapedOnlyForServicesThatRenderIt_data();
    void markupIsEscapedOnlyForServicesThatRenderIt();
    void longTextsAreCut();
    void withoutServiceNothingIsShownAndLaterOnesArrive();
    void lostFoldedNotificationCountsAllItHeld();
    void withoutBusNothingFails();
    void hungBusNeverMakesTheCallerWait();
    void finishingDoesNotWaitForAHungService();
    void hungServiceHoldsLaterNotificationsOnlyBriefly();

    void withdrawalClosesTheBubbleOfItsKind_data();
    void withdrawalClosesTheBubbleOfItsKind();
    void withdrawalVoidsWhatWaits();
    void closedBubbleIsNotRaisedAgainWithoutNews();
    void closedBubbleActsOnNothing();
    void restartedServiceReusedIdActsOnNothing();
    void finishingClosesTheBubblesThatNeedTheProgram();

private:
    // Sends a marker and waits for it: every notification sent before it has
    // then been dealt with, since they go out in order.
    bool flushed();
    // Counts in the tests are about their own notifications, so the markers that flushed sends are
    // left out, recognised by their summary.
    QList<ReceivedNotification> receivedWithoutMarkers() const;
    // Members are destroyed in reverse order, so being declared first keeps this bus up until the
    // address and the timing below have been put back.
    NotificationServer server;
    // The second argument is the value put back when the object ends. Tests that redirect to
    // another bus pass this server's address there, so that leaving their scope leads back to the
    // shared bus and not to the empty address.
    ScopedSetting<QString> bus{setNotificationBusAddress, QString()};
    // Holds the notifier's timing for the whole run. A test that needs a real interval places
    // another override on top, which returns to the value set here when the test ends.
    ScopedOverride<NotifierTiming> timing{notifierTiming()};
};

void DesktopNotifierTest::initTestCase()
{
    // Most tests send several notifications of a kind at once.
    timing->minimumIntervalMs = 0;
    // The address is read only after the bus has started, since it belongs to that running bus.
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    bus.set(server.address());
}

void DesktopNotifierTest::init()
{
    // A service with neither actions nor markup is the starting point. Tests that need more set it
    // themselves, and this line keeps their choice from reaching the next test or row.
    server.capabilities = {QStringLiteral("body")};
    server.answering = NotificationServer::Answering::AtOnce;
    // This runs before every test and row, so serve has to bear being called again on a server
    // that already serves.
    QVERIFY2(server.serve(), qPrintable(server.failure));
    // A marker left from an earlier test would satisfy flushed at once, before the current
    // notifications had gone out.
    server.received.clear();
    server.calls = 0;
    // No earlier test's notifications count against this one's.
    resetNotificationThrottle();
}

// Works once per filling of server.received: it accepts any marker in the list, so a test that
// flushes a second time and needs the wait has to clear the list in between. False means that no
// marker came within 30 seconds.
bool DesktopNotifierTest::flushed()
{
    notifyDesktop(NotificationKind::Other, QStringLiteral("marker"), QString());
    // The wait keeps the event loop running, so arrivals can be handled meanwhile, and ends as
    // soon as the condition holds. The whole list is searched, because notifications sent earlier
    // stand before the marker.
    return QTest::qWaitFor(
        [this] {
            return std::any_of(server.received.cbegin(), server.received.cend(),
                               [](const ReceivedNotification &notification) {
                                   return notification.summary == QLatin1String("marker");
                               });
        },
        30000);
}

QList<ReceivedNotification> DesktopNotifierTest::receivedWithoutMarkers() const
{
    QList<ReceivedNotification> received;
    for (const ReceivedNotification &notification : server.received)
        if (notification.summary != QLatin1String("marker"))
            received.append(notification);
    return received;
}

// Times are milliseconds on an invented clock, so a row that spans minutes takes no real time.
void DesktopNotifierTest::oneAMinuteWithTheRestFolded_data()
{
    QTest::addColumn<int>("kind"); // NotificationKind of every offer
    QTest::addColumn<Offers>("offers");
    // The clock runs on to this point after the last offer, so that a notification still held by
    // then gets its turn.
    QTest::addColumn<qint64>("until");
    QTest::addColumn<Offers>("sent"); // (time, body as shown)
    QTest::newRow("the first goes out at once")
        << int(NotificationKind::TlsError) << Offers{{0, "a"}} << qint64(0) << Offers{{0, "a"}};
    // The limit is inclusive: 60'000 is exactly one interval after 0 and goes out at once. The
    // third comes 70 seconds after the second and is free too.
    QTest::newRow("a minute apart, each at once")
        << int(NotificationKind::TlsError) << Offers{{0, "a"}, {60'000, "b"}, {130'000, "c"}} << qint64(130'000)
        << Offers{{0, "a"}, {60'000, "b"}, {130'000, "c"}};
    // After "a" at 0, the next three are held. Only the newest text survives, "d", with "b" and
    // "c" counted as 2, and it leaves at 60'000, one interval after "a" and not after the last
    // offer.
    QTest::newRow("within the minute: the latest waits, the rest folded")
        << int(NotificationKind::TlsError) << Offers{{0, "a"}, {1000, "b"}, {2000, "c"}, {59'000, "d"}}
        << qint64(200'000) << Offers{{0, "a"}, {60'000, "d\n(and 2 more)"}};
    // The interval runs from the last one sent, held ones included. "2" leaves at 60'000 with
    // nothing folded, so "3" at 70'000 is held again; "4" and "5" join it, and at 120'000 "5" goes
    // out counting the other two.
    QTest::newRow("a flood: one a minute")
        << int(NotificationKind::TlsError)
        << Offers{{0, "1"}, {10'000, "2"}, {70'000, "3"}, {80'000, "4"}, {90'000, "5"}} << qint64(200'000)
        << Offers{{0, "1"}, {60'000, "2"}, {120'000, "5\n(and 2 more)"}};
    // What answers the user's own action is shown at once, each replacing the
    // bubble before it.
    for (const NotificationKind kind : {NotificationKind::PostNotSent, NotificationKind::AuthorizationRefused,
                                        NotificationKind::AuthorizationUnreachable, NotificationKind::PinNotUsed,
                                        NotificationKind::ChordNotKnown, NotificationKind::OpenPageByHand})
        QTest::addRow("the user's own action, kind %d: at once", int(kind))
            << int(kind) << Offers{{0, "a"}, {1000, "b"}, {2000, "c"}} << qint64(200'000)
            << Offers{{0, "a"}, {1000, "b"}, {2000, "c"}};
}

// Plays the part of the notifier's timer: it moves an invented clock from event to event, asks the
// throttle what is due and notes when each notification leaves and with what text.
void DesktopNotifierTest::oneAMinuteWithTheRestFolded()
{
    QFETCH(int, kind);
    QFETCH(Offers, offers);
    QFETCH(qint64, until);
    QFETCH(Offers, sent);
    constexpr qint64 minute = 60'000;
    NotificationThrottle throttle;
    Offers out;
    // Time moves on by the offers and by what the throttle says is due.
    qint64 now = 0;
    // Delivers what falls due up to the given time. Each round asks for the next due time afresh,
    // because taking one batch changes what is due next; the loop ends when nothing waits or the
    // next one lies beyond the limit.
    auto sendDue = [&](qint64 upTo) {
        while (const std::optional<qint64> due = throttle.nextDue(minute)) {
            if (*due > upTo)
                break;
            // A due time may lie before the current one, and the clock must not run backwards.
            now = qMax(now, *due);
            for (const DesktopNotification &notification : throttle.takeDue(now, minute))
                out.append({now, bodyWithFolded(notification)});
        }
    };
    for (const auto &[at, body] : offers) {
        // What fell due before this offer has to leave first. In the flood row, "2" is due at
        // 60'000 and the next offer comes at 70'000; offered first, "3" would fold "2" into itself
        // and the delivery at 60'000 would be missing.
        sendDue(at);
        now = at;
        const DesktopNotification offered{NotificationKind(kind), QStringLiteral("Summary"), body, 0};
        // A returned notification goes out now; an empty result means that the throttle keeps this
        // one and folds or delivers it later.
        if (const auto notification = throttle.offer(offered, now, minute))
            out.append({now, bodyWithFolded(*notification)});
    }
    sendDue(until);
    QCOMPARE(out, sent);
    // Nothing may be left waiting. A row whose end time is too early for its last delivery fails
    // here as well.
    QCOMPARE(throttle.nextDue(minute), std::nullopt);
}

void DesktopNotifierTest::kindsAreThrottledApart()
{
    NotificationThrottle throttle;
    // Each kind has an interval of its own: the loss at 0 does not hold back the return at 10, but
    // it does hold the second loss at 20, which is then due at 60'000.
    QVERIFY(throttle.offer({NotificationKind::StreamLost, "lost", QString(), 0}, 0, 60'000));
    QVERIFY(throttle.offer({NotificationKind::StreamBack, "back", QString(), 0}, 10, 60'000));
    QVERIFY(!throttle.offer({NotificationKind::StreamLost, "lost", QString(), 0}, 20, 60'000));
    QCOMPARE(throttle.nextDue(60'000), 60'000);
    // One millisecond before the due time nothing is handed out; at exactly 60'000 the held one
    // is.
    QVERIFY(throttle.takeDue(59'999, 60'000).isEmpty());
    const QList<DesktopNotification> due = throttle.takeDue(60'000, 60'000);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.constFirst().kind, NotificationKind::StreamLost);

    // A waiting "reconnecting" notification is void once the stream has
    // stopped: the bubble tells the newest news only.
    NotificationThrottle stopped;
    QVERIFY(stopped.offer({NotificationKind::StreamLost, "lost", QString(), 0}, 0, 60'000));
    QVERIFY(!stopped.offer({NotificationKind::StreamLost, "lost", "reconnecting", 0}, 10, 60'000));
    // StreamStopped goes out 20 ms after a loss because it is another kind, yet it also clears the
    // waiting loss. Held notifications are thus not wholly separate between these two kinds.
    QVERIFY(stopped.offer({NotificationKind::StreamStopped, "lost", "press the button", 0}, 20, 60'000));
    QCOMPARE(stopped.nextDue(60'000), std::nullopt);
    QVERIFY(stopped.takeDue(60'000, 60'000).isEmpty());
}

// The two kinds are offered so that the order of first offers and the order of due times differ,
// which shows that the batch is sorted by due time.
void DesktopNotifierTest::earlierDueKindGoesOutFirst()
{
    constexpr qint64 minute = 60'000;
    NotificationThrottle throttle;
    QVERIFY(throttle.offer({NotificationKind::StreamLost, "lost", "1", 0}, 0, minute));
    QVERIFY(throttle.offer({NotificationKind::TlsError, "tls", "1", 0}, 30'000, minute));
    QVERIFY(!throttle.offer({NotificationKind::TlsError, "tls", "2", 0}, 31'000, minute)); // due at 90 s
    // This second loss is sent at 65 s, more than a minute after the first, and restarts the
    // interval of its kind. That is why the third falls due at 125 s, behind the TLS error at 90
    // s.
    QVERIFY(throttle.offer({NotificationKind::StreamLost, "lost", "2", 0}, 65'000, minute));
    QVERIFY(!throttle.offer({NotificationKind::StreamLost, "lost", "3", 0}, 66'000, minute)); // due at 125 s
    QCOMPARE(throttle.nextDue(minute), 90'000);
    // A timer that comes late finds both due: the TLS error waited longer.
    QList<NotificationKind> kinds;
    // At 200 s both are overdue, so a single call returns both and their order within the list
    // counts.
    for (const DesktopNotification &due : throttle.takeDue(200'000, minute))
        kinds << due.kind;
    QCOMPARE(kinds, (QList<NotificationKind>{NotificationKind::TlsError, NotificationKind::StreamLost}));
}

void DesktopNotifierTest::foldedBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("folded");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none folded") << "text" << 0 << "text";
    // The count is of the others, without the one shown: folded 1 stands for two notifications in
    // all.
    QTest::newRow("exactly one folded") << "text" << 1 << "text\n(and 1 more)";
    QTest::newRow("two folded") << "text" << 2 << "text\n(and 2 more)";
    // The line break belongs between a text and the count, so an empty body gives the count alone,
    // without a blank first line.
    QTest::newRow("one folded, no body") << QString() << 1 << "(and 1 more)";
}

void DesktopNotifierTest::foldedBody()
{
    QFETCH(QString, body);
    QFETCH(int, folded);
    QFETCH(QString, shown);
    QCOMPARE(bodyWithFolded({NotificationKind::PostNotSent, "summary", body, folded}), shown);
}

// Each row lists pushes and then the queue as it is taken out. The numbers below depend on the
// room for each kind, which is three entries: with fewer than four of a kind, nothing folds.
void DesktopNotifierTest::outboxFolds_data()
{
    QTest::addColumn<QList<DesktopNotification>>("pushed");
    QTest::addColumn<Queued>("queued");
    // The optional count stands for what the throttle had already folded in before the
    // notification reached the outbox.
    const auto lost = [](const QString &body, int folded = 0) {
        return DesktopNotification{NotificationKind::StreamLost, "lost", body, folded};
    };
    const auto post = [](const QString &body, int folded = 0) {
        return DesktopNotification{NotificationKind::PostNotSent, "post", body, folded};
    };
    // The fourth post finds three of its kind, so "p1" leaves and "p2", the next oldest post,
    // carries it as 1. The older "l1" is left alone although it is at the front.
    QTest::newRow("full: the oldest of the same kind folds, never another kind's")
        << QList<DesktopNotification>{lost("l1"), post("p1"), post("p2"), post("p3"), post("p4")}
        << Queued{{"l1", 0}, {"p2", 1}, {"p3", 0}, {"p4", 0}};
    // "p4" again pushes "p1" into "p2". The entries that remain keep their order, so "l1" still
    // leaves before "p3"; grouping the queue by kind would break this row.
    QTest::newRow("another kind in between keeps its place")
        << QList<DesktopNotification>{post("p1"), post("p2"), lost("l1"), post("p3"), lost("l2"), post("p4")}
        << Queued{{"p2", 1}, {"l1", 0}, {"p3", 0}, {"l2", 0}, {"p4", 0}};
    // "p1" stood for itself and 4 others, which makes 5, and these join the 2 that "p2" already
    // had: 7. Adding only 1 for the dropped entry would lose four notifications from the count.
    QTest::newRow("folded by the throttle and again in the outbox: both counts kept")
        << QList<DesktopNotification>{post("p1", 4), post("p2", 2), post("p3"), post("p4")}
        << Queued{{"p2", 7}, {"p3", 0}, {"p4", 0}};
}

void DesktopNotifierTest::outboxFolds()
{
    QFETCH(QList<DesktopNotification>, pushed);
    QFETCH(Queued, queued);
    NotificationOutbox outbox;
    for (const DesktopNotification &notification : pushed)
        outbox.push({notification, QString(), 0});
    Queued taken;
    // Taking removes the entry at the front and gives an empty result once the queue is empty,
    // which ends the loop.
    while (const std::optional<OutgoingNotification> item = outbox.take())
        taken.append({item->notification.body, item->notification.folded});
    QCOMPARE(taken, queued);
}

// The program ends: what asks for the running program is abandoned, what
// stays true after it still goes, in its order.
void DesktopNotifierTest::outboxAtExitKeepsWhatOutlivesTheProgram()
{
    NotificationOutbox outbox;
    // The body is only a label. This kind is among those that are dropped below, along with the
    // lost stream.
    outbox.push({postNotSent(QStringLiteral("kept")), QString(), 0});
    outbox.push({{NotificationKind::TlsError, "tls", QStringLiteral("fault"), 0}, QString(), 0});
    outbox.push({{NotificationKind::StreamLost, "lost", QStringLiteral("stream"), 0}, QString(), 0});
    outbox.push({{NotificationKind::SettingsNotSaved, "settings", QString(), 0}, QString(), 0, true});
    outbox.push({{NotificationKind::PostsLost, "lost", QStringLiteral("posts"), 0}, QString(), 0});
    // Called while all five entries are queued. Two go, and the other three close up in the order
    // they were pushed, which the comparison below checks through their kinds.
    outbox.dropWhatNeedsTheProgram();
    QList<NotificationKind> left;
    while (const std::optional<OutgoingNotification> item = outbox.take())
        left << item->notification.kind;
    QCOMPARE(left,
             (QList<NotificationKind>{NotificationKind::TlsError, NotificationKind::SettingsNotSaved,
                                      NotificationKind::PostsLost}));
}

void DesktopNotifierTest::outboxStaysBounded()
{
    NotificationOutbox outbox;
    // Far more pushes than there is room for, all of one kind, so folding is repeated and the
    // counts have to add up over a long chain.
    for (int i = 0; i < 1000; ++i)
        outbox.push({postNotSent(QString::number(i)), QString(), 0});
    // Another kind has room of its own: it is added without folding, even though the first kind is
    // full.
    outbox.push({{NotificationKind::StreamLost, "lost", QString(), 0}, QString(), 0});
    QCOMPARE(outbox.size(), NotificationOutbox::perKind + 1);
    // Nothing is dropped silently: the oldest are folded into the next.
    QStringList bodies;
    int represented = 0;
    while (const std::optional<OutgoingNotification> item = outbox.take()) {
        bodies << item->notification.body;
        // One more for the entry itself. "997" carries the 997 entries 0 to 996 and so stands for
        // 998; "998", "999" and the lost stream add one each, which gives the 1001 pushed.
        represented += item->notification.folded + 1;
    }
    // The newest three remain, oldest first. The last, empty string is the body of the lost
    // stream, pushed after them.
    QCOMPARE(bodies, (QStringList{"997", "998", "999", QString()}));
    QCOMPARE(represented, 1001);
}

void DesktopNotifierTest::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keepLineBreaks");
    QTest::addColumn<QString>("shown");
    const QString limit(400, QLatin1Char('x'));
    // The ellipsis counts towards the limit: 399 characters and the sign make 400 again, so a cut
    // text is never longer than the limit.
    const QString cut = QString(399, QLatin1Char('x')) + QChar(0x2026);
    QTest::newRow("exactly the display limit: whole") << limit << true << limit;
    QTest::newRow("one past the limit: cut, with an ellipsis") << limit + QLatin1Char('y') << true << cut;
    // Characters that are not shown are left out before the length is measured. Here 402
    // characters come in and 400 remain, so nothing is cut; measuring first would shorten a text
    // that fits.
    QTest::newRow("the limit once a control is left out: whole")
        << QStringLiteral("\a") + limit + QStringLiteral("\x1b") << true << limit;
    // The same order holds for line breaks, but only where they are not kept: 401 characters
    // become 400 as a summary.
    QTest::newRow("the limit once line breaks are left out: whole")
        << limit.left(200) + QLatin1Char('\n') + limit.left(200) << false << limit;
    // Only the control characters themselves go. The rest of each escape sequence is plain text
    // and stays readable, so "[31m" remains without any effect.
    QTest::newRow("terminal escapes") << QStringLiteral("\x1b[31mred\x1b[0m\a") << true << QStringLiteral("[31mred[0m");
    // Characters that change the direction of text could make a file name read differently from
    // what it is. The override and both isolate marks are removed, and the letters keep their
    // stored order.
    QTest::newRow("bidirectional override")
        << QStringLiteral("abc\u202Egnp.exe\u2066x\u2069") << true << QStringLiteral("abcgnp.exex");
    // Of the controls only the line feed survives, so a carriage return with line feed becomes one
    // break, and the tab and the closing null character vanish. QStringLiteral takes its length
    // from the literal, so that null really is part of the input.
    QTest::newRow("line breaks kept in a body")
        << QStringLiteral("one\r\ntwo\tthree\0") << true << QStringLiteral("one\ntwothree");
    QTest::newRow("no line breaks in a summary") << QStringLiteral("one\ntwo") << false << QStringLiteral("onetwo");
    // The emoji lies outside the basic plane and takes two UTF-16 units, so a filter that judged
    // each unit alone could destroy it.
    QTest::newRow("Japanese and emoji stay") << QStringLiteral("通信 🙂") << true << QStringLiteral("通信 🙂");
}

void DesktopNotifierTest::shownText()
{
    QFETCH(QString, text);
    QFETCH(bool, keepLineBreaks);
    QFETCH(QString, shown);
    QCOMPARE(shownNotificationText(text, keepLineBreaks), shown);
}

void DesktopNotifierTest::notificationsArriveInOrder()
{
    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("Post refused"),
                  QStringLiteral("403: Status is a duplicate."));
    // The escape character is there to show that the text rules also apply on the way to the
    // service, and not just in the function tested above.
    notifyDesktop(NotificationKind::StreamLost, QStringLiteral("Stream lost"),
                  QStringLiteral("connection\x1b[2J refused"));
    notifyDesktop(NotificationKind::StreamBack, QStringLiteral("Stream back"), QString());

    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 3, 30000);
    QStringList summaries;
    for (const ReceivedNotification &notification : std::as_const(server.received))
        summaries << notification.summary;
    QCOMPARE(summaries, QStringList({"Post refused", "Stream lost", "Stream back"}));
    const ReceivedNotification &first = server.received.constFirst();
    QCOMPARE(first.appName, QStringLiteral("skirmish"));
    QCOMPARE(first.body, QStringLiteral("403: Status is a duplicate."));
    // No actions arrive because the service set up in init does not list that capability.
    QVERIFY(first.actions.isEmpty());
    // In the desktop notification protocol -1 leaves it to the service how long the bubble stays.
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(server.received.at(1).body, QStringLiteral("connection[2J refused"));
}

// Urgency follows the protocol's levels: 0 is low, 1 normal and 2 critical. Services commonly keep
// critical bubbles up until they are dismissed, so a kind raised to 2 intrudes far more than the
// others.
void DesktopNotifierTest::eachKindIsTiedToTheApplication_data()
{
    QTest::addColumn<NotificationKind>("kind");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("urgency");
    QTest::newRow("stream lost") << NotificationKind::StreamLost << "network.disconnected" << 1;
    QTest::newRow("stream back") << NotificationKind::StreamBack << "network.connected" << 0;
    QTest::newRow("TLS error") << NotificationKind::TlsError << "network.error" << 1;
    QTest::newRow("service not reached") << NotificationKind::AuthorizationUnreachable << "network.error" << 1;
    QTest::newRow("authorization refused") << NotificationKind::AuthorizationRefused << "im.error" << 1;
    QTest::newRow("authorize again: the one critical") << NotificationKind::AuthorizeAgain << "im.error" << 2;
    QTest::newRow("post not sent") << NotificationKind::PostNotSent << "im.error" << 1;
    QTest::newRow("check the clock") << NotificationKind::CheckClock << "im.error" << 1;
}

void DesktopNotifierTest::eachKindIsTiedToTheApplication()
{
    QFETCH(NotificationKind, kind);
    QFETCH(QString, category);
    QFETCH(int, urgency);
    notifyDesktop(kind, QStringLiteral("summary"), QStringLiteral("body"));
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    const ReceivedNotification &shown = server.received.constFirst();
    QCOMPARE(shown.appIcon, QStringLiteral(SKIRMISH_APP_ID));
    // The desktop entry lets a service find the application's name and settings, so it has to be
    // the same identifier as the icon.
    QCOMPARE(shown.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral(SKIRMISH_APP_ID));
    QCOMPARE(shown.hints.value(QStringLiteral("category")).toString(), category);
    // Notification services read the urgency hint as a byte.
    QCOMPARE(shown.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    // toInt would accept other integer types as well, so this checks the value alone and the line
    // before it checks the type.
    QCOMPARE(shown.hints.value(QStringLiteral("urgency")).toInt(), urgency);
}

void DesktopNotifierTest::laterNotificationOfAKindReplacesItsBubble()
{
    // A new bus: no bubble of an earlier test is known there.
    NotificationServer fresh;
    QVERIFY2(fresh.startBus() && fresh.serve(), qPrintable(fresh.failure));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(fresh.address());
    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("Post not sent"), QStringLiteral("first"));
    notifyDesktop(NotificationKind::StreamLost, QStringLiteral("Stream lost"), QString());
    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("Post not sent"), QStringLiteral("second"));
    notifyDesktop(NotificationKind::StreamBack, QStringLiteral("Stream back"), QString());
    notifyDesktop(NotificationKind::TlsError, QStringLiteral("TLS error"), QString());
    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("Post not sent"), QStringLiteral("third"));
    // All six are awaited here before the address goes back and before the recorded ids are read.
    QTRY_COMPARE_WITH_TIMEOUT(fresh.received.size(), 6, 30000);
    elsewhere.set(server.address());

    QList<uint> replaced;
    for (const ReceivedNotification &notification : std::as_const(fresh.received))
        replaced << notification.replacesId;
    // Each kind stays in its bubble, and the stream's return takes the bubble
    // of its loss.
    const uint post = fresh.received.at(0).id;
    const uint stream = fresh.received.at(1).id;
    QVERIFY(post != stream);
    // A replaced id of 0 asks for a new bubble. The first post, the loss and the TLS error open
    // one each; the second and third post name the first post's id, and the return names the
    // loss's, although it is a different kind.
    QCOMPARE(replaced, (QList<uint>{0, 0, post, stream, 0, post}));
}

void DesktopNotifierTest::actionsAreOfferedWhereTheServiceHasThem_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<bool>("raises");
    QTest::addColumn<QStringList>("actions");
    const QStringList withActions{QStringLiteral("body"), QStringLiteral("actions")};
    // Actions travel as a flat list in which each key is followed by its label. The pair for
    // clicking the bubble itself comes first, with the application's name as its label.
    QTest::newRow("service with actions")
        << withActions << true << QStringList{"default", "skirmish", "resend:1", "Send again"};
    // Without raising, only the "default" pair is left out; the notification's own actions are
    // still offered.
    QTest::newRow("no default action") << withActions << false << QStringList{"resend:1", "Send again"};
    // Both the default action and the button are dropped for such a service, although the
    // notification asks for them.
    QTest::newRow("service without actions") << QStringList{QStringLiteral("body")} << true << QStringList();
}

void DesktopNotifierTest::actionsAreOfferedWhereTheServiceHasThem()
{
    QFETCH(QStringList, capabilities);
    QFETCH(bool, raises);
    QFETCH(QStringList, actions);
    server.capabilities = capabilities;
    DesktopNotification notice = postNotSent(QStringLiteral("text"));
    notice.actions = {{QStringLiteral("resend:1"), QStringLiteral("Send again")}};
    notice.defaultActionRaises = raises;
    notifyDesktop(notice);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    QCOMPARE(server.received.constFirst().actions, actions);
}

void DesktopNotifierTest::offeredActionsComeBackOnTheApplicationThread()
{
    // Without this capability no action would be offered, and so no click on it would be accepted.
    server.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    QSignalSpy invoked(NotificationActions::instance(), &NotificationActions::invoked);
    QThread *applicationThread = nullptr;
    QObject listening; // ends the connection with this test
    connect(NotificationActions::instance(), &NotificationActions::invoked, &listening,
            [&applicationThread] { applicationThread = QThread::currentThread(); });
    DesktopNotification notice = postNotSent(QStringLiteral("text"));
    notice.actions = {{QStringLiteral("resend:7"), QStringLiteral("Send again")}};
    notifyDesktop(notice);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    const uint id = server.received.constFirst().id;
    // The sender has told the window which keys the bubble offers once a
    // later bubble is through.
    QVERIFY(flushed());

    // The token accompanies the click, and the comparison below expects it next to the key. Clicks
    // without one deliver an empty string in its place.
    QVERIFY(server.invokeAction(id, QStringLiteral("resend:7"), QStringLiteral("token-1")));
    QTRY_COMPARE_WITH_TIMEOUT(invoked.size(), 1, 30000);
    QCOMPARE(invoked.at(0), (QVariantList{QStringLiteral("resend:7"), QStringLiteral("token-1")}));
    QCOMPARE(applicationThread, QThread::currentThread());

    // A key the bubble never offered, and a bubble never shown, are ignored;
    // the click after them comes through.
    QVERIFY(server.invokeAction(id, QStringLiteral("resend:8")));
    // The two clicks to be ignored are sent before the good one, so when the good one arrives they
    // have already had their chance. Their absence can then be checked without a long wait.
    QVERIFY(server.invokeAction(id + 1000, QStringLiteral("default")));
    QVERIFY(server.invokeAction(id, QStringLiteral("default")));
    QTRY_COMPARE_WITH_TIMEOUT(invoked.size(), 2, 30000);
    QCOMPARE(invoked.at(1), (QVariantList{QStringLiteral("default"), QString()}));
    // Handles events that are still pending, so that a surplus click already queued would show up
    // in the count.
    QTest::qWait(0);
    QCOMPARE(invoked.size(), 2);
}

void DesktopNotifierTest::floodOfAKindShowsOneFoldedNotification()
{
    // Throttling is off for most tests; this brings it back until the end of the function.
    ScopedOverride slower(notifierTiming());
    slower->minimumIntervalMs = 500;
    // "1" leaves at once and 2 to 13 are held, twelve in all. The newest gives the text, so the
    // other eleven make up its count.
    for (int i = 1; i <= 13; ++i)
        notifyDesktop(NotificationKind::CheckClock, QStringLiteral("Check the system clock"), QString::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    QCOMPARE(server.received.constFirst().body, QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 2, 30000);
    QCOMPARE(server.received.at(1).body, QStringLiteral("13\n(and 11 more)"));
    // The folded notification takes over the bubble of the first one, so the flood occupies a
    // single place on the screen.
    QCOMPARE(server.received.at(1).replacesId, server.received.at(0).id);
    // The marker goes out behind anything of the flood still on its way, so the count that follows
    // would reveal a third notification.
    QVERIFY(flushed());
    QCOMPARE(receivedWithoutMarkers().size(), 2);
}

void DesktopNotifierTest::markupIsEscapedOnlyForServicesThatRenderIt_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shown");
    const QString hostile = QStringLiteral("<img src=\"http://evil.example/x.png\"/> <a href=\"x\">&amp;</a>");
    QTest::newRow("plain text service") << QStringList{"body"} << hostile << hostile;
    // The text must appear exactly as it was written, so the entity that is already in it is
    // escaped once more: its ampersand becomes an entity of its own. Quotation marks are replaced
    // as well as angle brackets.
    QTest::newRow("markup service") << QStringList{"body", "body-markup"} << hostile
                                    << QStringLiteral("&lt;img src=&quot;http://evil.example/x.png&quot;/&gt; &lt;a "
                                                      "href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;");
    // Text without special characters passes unchanged. The service here lists markup alone, so
    // escaping does not depend on other capabilities being listed with it.
    QTest::newRow("markup service, plain words")
        << QStringList{"body-markup"} << QStringLiteral("401: refused") << QStringLiteral("401: refused");
}

void DesktopNotifierTest::markupIsEscapedOnlyForServicesThatRenderIt()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, shown);
    server.capabilities = capabilities;

    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("Post refused"), body);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    QCOMPARE(server.received.constFirst().body, shown);
}

void DesktopNotifierTest::longTextsAreCut()
{
    const QString huge(200000, QLatin1Char('x'));
    notifyDesktop(NotificationKind::PostNotSent, huge, QStringLiteral("start ") + huge);
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 30000);
    const ReceivedNotification &shown = server.received.constFirst();
    // "start " takes 6 of the 400 characters, which leaves 393 for the rest and one for the
    // ellipsis.
    QCOMPARE(shown.body, QStringLiteral("start ") + huge.left(393) + QChar(0x2026));
    // The summary has the same limit as the body: 399 characters and the ellipsis.
    QCOMPARE(shown.summary, huge.left(399) + QChar(0x2026));
}

void DesktopNotifierTest::withoutServiceNothingIsShownAndLaterOnesArrive()
{
    // Its bus is started but serve is not called, so connecting works while no service owns the
    // notification name.
    NotificationServer emptyBus;
    QVERIFY2(emptyBus.startBus(), qPrintable(emptyBus.failure));
    {
        ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
        elsewhere.set(emptyBus.address());
        // The address is put back as soon as this block ends, possibly before the worker has sent
        // anything. The notification must still go to the empty bus, so each one has to keep the
        // address that was valid when it was sent.
        notifyDesktop(NotificationKind::Other, QStringLiteral("nobody listens"), QString());
    }
    QVERIFY(flushed());
    // This one is the marker. The earlier notification was not sent on to the shared bus after its
    // own bus had no taker for it.
    QCOMPARE(server.received.size(), 1);
    QVERIFY(emptyBus.received.isEmpty());

    // One not shown is counted in the next of its kind that is.
    {
        ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
        elsewhere.set(emptyBus.address());
        notifyDesktop(NotificationKind::TlsError, QStringLiteral("TLS error"), QStringLiteral("then"));
    }
    // The marker of the first flush is still in the list and would end the next one at once. That
    // flush has to last until the lost TLS error has been tried, or the next one could go out
    // before the loss is counted.
    server.received.clear();
    QVERIFY(flushed());
    server.received.clear(); // the next flush waits for a marker of its own
    notifyDesktop(NotificationKind::TlsError, QStringLiteral("TLS error"), QStringLiteral("now"));
    QVERIFY(flushed());
    const QList<ReceivedNotification> shown = receivedWithoutMarkers();
    QCOMPARE(shown.size(), 1);
    // The count of lost ones is kept by kind and not by bus: the loss happened on the empty bus,
    // and the next TLS error reports it on the shared one.
    QCOMPARE(shown.constFirst().body, QStringLiteral("now\n(and 1 more)"));
}

// A notification that no service showed, which held others folded into it
// ("and 3 more"), counts all of them into the next of its kind.
void DesktopNotifierTest::lostFoldedNotificationCountsAllItHeld()
{
    NotificationServer emptyBus;
    QVERIFY2(emptyBus.startBus(), qPrintable(emptyBus.failure));
    {
        ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
        elsewhere.set(emptyBus.address());
        // The 3 says that this notification already stands for three others, as the throttle would
        // have left it.
        DesktopNotification folding{NotificationKind::CheckClock, QStringLiteral("Check the system clock"),
                                    QStringLiteral("then"), 3};
        notifyDesktop(folding);
    }
    // Only once this marker is through has the loss been noted, and the next notification can
    // count it.
    QVERIFY(flushed());
    server.received.clear();
    notifyDesktop(NotificationKind::CheckClock, QStringLiteral("Check the system clock"), QStringLiteral("now"));
    QVERIFY(flushed());
    const QList<ReceivedNotification> shown = receivedWithoutMarkers();
    QCOMPARE(shown.size(), 1);
    // Three folded in and the lost one itself make 4. Counting a loss as just one would show "(and
    // 1 more)" here.
    QCOMPARE(shown.constFirst().body, QStringLiteral("now\n(and 4 more)"));
}

void DesktopNotifierTest::withoutBusNothingFails()
{
    QTemporaryDir nowhere;
    {
        ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
        // No socket exists at this path, so the connection itself fails, unlike on the bus without
        // a service, where it succeeds.
        elsewhere.set(QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("no-bus")));
        notifyDesktop(NotificationKind::Other, QStringLiteral("no bus"), QString());
    }
    QVERIFY(flushed());
    QCOMPARE(server.received.size(), 1);
}

void DesktopNotifierTest::hungBusNeverMakesTheCallerWait()
{
    // A "bus" that takes the connection and never says a word.
    QTemporaryDir folder;
    // Nothing reads or answers on this socket, so whoever connects stays in the opening exchange
    // of the bus protocol.
    QLocalServer silent;
    QVERIFY(silent.listen(folder.filePath(QStringLiteral("silent-bus"))));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(QStringLiteral("unix:path=") + silent.fullServerName());

    QElapsedTimer calls;
    calls.start();
    // The outcome of these calls does not matter, only their duration. Several are made so that a
    // caller that waited even after the first would be noticed.
    for (int i = 0; i < 20; ++i)
        notifyDesktop(NotificationKind::TlsError, QStringLiteral("hung"), QString::number(i));
    const qint64 callTime = calls.elapsed();
    // Proves that the worker really has reached the silent bus. Without it, a quick loop could
    // merely mean that nothing had been tried yet.
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    // Connecting to that bus waits for its answer, up to 25 s: the worker
    // waits, the caller did not.
    QVERIFY2(callTime < 2000, qPrintable(QString::number(callTime)));

    // Hanging up frees the worker; later notifications reach the real bus.
    elsewhere.set(server.address());
    QLocalSocket *peer = silent.nextPendingConnection();
    // Listening ends before the open connection is cut. The worker may still hold notifications
    // for this bus, and its next attempt then fails at once where it would otherwise hang again.
    silent.close();
    peer->abort();
    QVERIFY(flushed());
    // The one received is the marker: none of the twenty moved over to the shared bus when the
    // address changed.
    QCOMPARE(server.received.size(), 1);
}

void DesktopNotifierTest::finishingDoesNotWaitForAHungService()
{
    server.answering = NotificationServer::Answering::Never;
    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("hung"), QString());
    // It asks for the running program: abandoned at exit.
    notifyDesktop(NotificationKind::StreamLost, QStringLiteral("abandoned"), QString());
    // The sender is waiting for the service's answer.
    QTRY_VERIFY_WITH_TIMEOUT(server.calls > 0, 30000);
    QElapsedTimer finishing;
    finishing.start();
    // False reports that the sender was not done within the 200 ms allowed. The limit below is
    // wider, to leave room for a slow machine, but far shorter than an unanswered call to the
    // service could last.
    QVERIFY(!finishDesktopNotifications(200));
    QVERIFY2(finishing.elapsed() < 1000, qPrintable(QString::number(finishing.elapsed())));

    // What waited was abandoned; later notifications go out again.
    server.answering = NotificationServer::Answering::AtOnce;
    // Sending again after finishing has to work: the notifier starts up anew when the next
    // notification comes.
    QVERIFY(flushed());
    const QList<ReceivedNotification> received = receivedWithoutMarkers();
    // Neither the unanswered notification nor the waiting one may appear later. value(0) gives an
    // empty entry if the list is empty, so the message can be built either way.
    QVERIFY2(received.isEmpty(), qPrintable(received.value(0).summary));
}

void DesktopNotifierTest::hungServiceHoldsLaterNotificationsOnlyBriefly()
{
    server.answering = NotificationServer::Answering::Never;
    notifyDesktop(NotificationKind::PostNotSent, QStringLiteral("hung"), QString());
    // The sender is waiting for the service's answer.
    QTRY_VERIFY_WITH_TIMEOUT(server.calls > 0, 30000);
    // The service starts to answer only after the first call has reached it. Changed earlier, that
    // call might be answered and nothing would hang.
    server.answering = NotificationServer::Answering::AtOnce;
    QElapsedTimer waited;
    waited.start();
    // It has to queue behind the call that hangs, so its arrival shows how long the sender was
    // held up.
    notifyDesktop(NotificationKind::TlsError, QStringLiteral("later"), QString());
    // The sender gives up on the hung call after a short limit of its own;
    // the bus's own limit (25 s) would hold the later one far longer.
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 10000);
    QCOMPARE(server.received.constFirst().summary, QStringLiteral("later"));
    // The measured time is only printed; the requirement is the 10 second limit above, which lies
    // well below the bus's own.
    qDebug("the later notification arrived after %lld ms", waited.elapsed());
}

// Each row lists the kinds shown in order, then the one withdrawn. The expected summary has to be
// the one that notificationSummary gives for that kind, because the bubble's id is looked up by
// it.
void DesktopNotifierTest::withdrawalClosesTheBubbleOfItsKind_data()
{
    QTest::addColumn<QList<NotificationKind>>("shown");
    QTest::addColumn<NotificationKind>("withdrawn");
    QTest::addColumn<QString>("closed"); // summary of the bubble closed; empty: none
    const QList<NotificationKind> authorize{NotificationKind::AuthorizeAgain};
    QTest::newRow("authorize again, once the token is accepted")
        << authorize << NotificationKind::AuthorizeAgain << "Authorize again";
    QTest::newRow("another kind's end leaves it up") << authorize << NotificationKind::CheckClock << "";
    QTest::newRow("timeline not started, once the stream opens")
        << QList<NotificationKind>{NotificationKind::TimelineNotStarted, NotificationKind::TlsError}
        << NotificationKind::TimelineNotStarted << "Timeline not started";
    // "Stream back" took the bubble of "Stream lost": the loss's end closes nothing.
    QTest::newRow("stream lost, replaced by stream back")
        << QList<NotificationKind>{NotificationKind::StreamLost, NotificationKind::StreamBack}
        << NotificationKind::StreamLost << "";
    QTest::newRow("nothing shown of the kind") << QList<NotificationKind>{} << NotificationKind::AuthorizeAgain << "";
}

// The end of a kind's cause closes its bubble, by the id the service gave it,
// and nothing else.
void DesktopNotifierTest::withdrawalClosesTheBubbleOfItsKind()
{
    QFETCH(QList<NotificationKind>, shown);
    QFETCH(NotificationKind, withdrawn);
    QFETCH(QString, closed);
    NotificationServer fresh; // no bubble of an earlier test is up there
    // An address of its own also means that no id recorded for the shared bus can be mistaken for
    // a bubble here.
    QVERIFY2(fresh.startBus() && fresh.serve(), qPrintable(fresh.failure));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(fresh.address());
    for (const NotificationKind kind : shown)
        notifyDesktop(kind, notificationSummary(kind), QStringLiteral("body"));
    // The count is compared once, without retrying, so this relies on sentSoFar to wait for what
    // was sent. It also ensures that the bubble is up and its id known before the withdrawal.
    QCOMPARE(fresh.sentSoFar().size(), shown.size());
    withdrawDesktopNotification(withdrawn);
    // A withdrawal shows nothing itself, so the count stays the same. Waiting here also lets the
    // close call arrive before it is checked.
    QCOMPARE(fresh.sentSoFar().size(), shown.size());
    if (closed.isEmpty()) {
        QCOMPARE(fresh.closeCalls, QList<uint>());
        return;
    }
    QCOMPARE(fresh.closeCalls, QList<uint>{fresh.lastIdOf(closed)});
    // A later notice of the kind is a new bubble.
    notifyDesktop(withdrawn, closed, QStringLiteral("again"));
    const QList<ReceivedNotification> sent = fresh.sentSoFar();
    QCOMPARE(sent.constLast().summary, closed);
    // After the closing, the old id must be forgotten: a request that still named it would refer
    // to a bubble that is gone.
    QCOMPARE(sent.constLast().replacesId, 0u);
}

void DesktopNotifierTest::withdrawalVoidsWhatWaits()
{
    ScopedOverride slower(notifierTiming());
    // Long enough that the second notification is certainly still held when it is withdrawn.
    slower->minimumIntervalMs = 60'000;
    NotificationServer fresh;
    QVERIFY2(fresh.startBus() && fresh.serve(), qPrintable(fresh.failure));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(fresh.address());
    notifyDesktop(NotificationKind::CheckClock, QStringLiteral("Check the system clock"), QStringLiteral("1"));
    // Waiting for the first ensures that its bubble exists, so the withdrawal has both a bubble to
    // close and a held notification to drop.
    QTRY_COMPARE_WITH_TIMEOUT(fresh.received.size(), 1, 30000);
    notifyDesktop(NotificationKind::CheckClock, QStringLiteral("Check the system clock"), QStringLiteral("2"));
    withdrawDesktopNotification(NotificationKind::CheckClock);
    resetNotificationThrottle(); // what still waited would go out now
    // A different kind serves as the sign that the queue has moved on. If "2" had been released by
    // the reset, it would have arrived ahead of this one and taken the second place.
    notifyDesktop(NotificationKind::TlsError, QStringLiteral("TLS error"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(fresh.received.size(), 2, 30000);
    QCOMPARE(fresh.received.at(0).body, QStringLiteral("1"));
    QCOMPARE(fresh.received.at(1).summary, QStringLiteral("TLS error"));
    QCOMPARE(fresh.closeCalls, QList<uint>{fresh.received.at(0).id});
}

// A bubble the user dismissed or the service expired is not raised again by
// the same words: nothing new happened. Other words, something folded in, or
// the end of its cause make the next one news, in a bubble of its own.
void DesktopNotifierTest::closedBubbleIsNotRaisedAgainWithoutNews()
{
    NotificationServer fresh;
    QVERIFY2(fresh.startBus() && fresh.serve(), qPrintable(fresh.failure));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(fresh.address());
    const QString lost = QStringLiteral("Stream lost");
    notifyDesktop(NotificationKind::StreamLost, lost, QStringLiteral("refused"));
    QCOMPARE(fresh.sentSoFar().size(), 1);
    const uint first = fresh.lastIdOf(lost);
    // The second argument is the protocol's reason for the closing: 2 says that the user dismissed
    // the bubble, and 1, used further down, that it expired. Both have to count as closed.
    QVERIFY(fresh.closeBubble(first, 2));
    // The sender has heard of the closing once a later bubble is through.
    QCOMPARE(fresh.sentSoFar().size(), 1);

    // The same kind, summary and body as the bubble just dismissed, so the count below stays at 1.
    notifyDesktop(NotificationKind::StreamLost, lost, QStringLiteral("refused"));
    QCOMPARE(fresh.sentSoFar().size(), 1);

    notifyDesktop(NotificationKind::StreamLost, lost, QStringLiteral("reset by the peer"));
    QList<ReceivedNotification> sent = fresh.sentSoFar();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.constLast().replacesId, 0u); // a new bubble, not the closed one
    QVERIFY(sent.constLast().id != first);

    QVERIFY(fresh.closeBubble(sent.constLast().id, 1));
    // This wait is needed for the same reason as after the first closing: the sender must know
    // that the bubble is gone before the withdrawal, or it would ask the service to close it.
    QCOMPARE(fresh.sentSoFar().size(), 2);
    withdrawDesktopNotification(NotificationKind::StreamLost); // the outage ended
    // The text is the same as in the bubble that expired, but the withdrawal in between marks a
    // new occurrence, so it is shown.
    notifyDesktop(NotificationKind::StreamLost, lost, QStringLiteral("reset by the peer"));
    sent = fresh.sentSoFar();
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.constLast().body, QStringLiteral("reset by the peer"));
    QVERIFY(fresh.closeCalls.isEmpty()); // nothing was up to close

    // What answers the user is news each time.
    notifyDesktop(postNotSent(QStringLiteral("text")));
    QCOMPARE(fresh.sentSoFar().size(), 4);
    QVERIFY(fresh.closeBubble(fresh.lastIdOf(QStringLiteral("Post not sent"))));
    QCOMPARE(fresh.sentSoFar().size(), 4);
    // Identical to the bubble just closed and shown all the same, unlike the lost stream: a second
    // failed post is an event of its own even if the words agree.
    notifyDesktop(postNotSent(QStringLiteral("text")));
    QCOMPARE(fresh.sentSoFar().size(), 5);
}

void DesktopNotifierTest::closedBubbleActsOnNothing()
{
    server.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    QSignalSpy invoked(NotificationActions::instance(), &NotificationActions::invoked);
    DesktopNotification notice = postNotSent(QStringLiteral("text"));
    notice.actions = {{QStringLiteral("resend:3"), QStringLiteral("Send again")}};
    notifyDesktop(notice);
    QCOMPARE(server.sentSoFar().size(), 1);
    const uint id = server.lastIdOf(QStringLiteral("Post not sent"));
    QVERIFY(server.closeBubble(id));
    // The closing has to reach the sender before the click below is sent, or the bubble would
    // still count as open.
    QCOMPARE(server.sentSoFar().size(), 1);
    // The key is one that this bubble did offer, so only the closing can be the reason that the
    // click is ignored.
    QVERIFY(server.invokeAction(id, QStringLiteral("resend:3")));
    // A sign that the relay got that far: a bubble still up answers.
    DesktopNotification other = postNotSent(QStringLiteral("other"));
    other.actions = {{QStringLiteral("resend:4"), QStringLiteral("Send again")}};
    notifyDesktop(other);
    const QList<ReceivedNotification> sent = server.sentSoFar();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(invoked.size(), 0);
    QCOMPARE(sent.constLast().replacesId, 0u); // a bubble of its own, not the closed one
    // Shows that clicks do come through for an open bubble, so the zero counted above is not the
    // result of a relay that has stopped working. The key then tells which of the two clicks
    // arrived.
    QVERIFY(server.invokeAction(sent.constLast().id, QStringLiteral("resend:4")));
    QTRY_COMPARE_WITH_TIMEOUT(invoked.size(), 1, 30000);
    QCOMPARE(invoked.at(0).at(0).toString(), QStringLiteral("resend:4"));
}

// A notification service that restarts gives its ids from 1 again, to other
// programs' bubbles too: none of them acts on ours, and ours do not replace them.
void DesktopNotifierTest::restartedServiceReusedIdActsOnNothing()
{
    NotificationServer fresh;
    QVERIFY2(fresh.startBus() && fresh.serve(), qPrintable(fresh.failure));
    fresh.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(fresh.address());
    QSignalSpy invoked(NotificationActions::instance(), &NotificationActions::invoked);
    DesktopNotification notice = postNotSent(QStringLiteral("text"));
    notice.actions = {{QStringLiteral("resend:1"), QStringLiteral("Send again")}};
    notifyDesktop(notice);
    QCOMPARE(fresh.sentSoFar().size(), 1);
    const uint id = fresh.lastIdOf(QStringLiteral("Post not sent"));
    // The later clicks use the literal id 1, so the test needs our bubble to have had exactly that
    // id before the restart.
    QCOMPARE(id, 1u);

    // Another peer on the bus that says our bubble was clicked is not the service.
    {
        QDBusConnection stranger = QDBusConnection::connectToBus(fresh.address(), QStringLiteral("stranger"));
        QDBusMessage spoofed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                          QStringLiteral("org.freedesktop.Notifications"),
                                                          QStringLiteral("ActionInvoked"));
        // Id and key are those of our open bubble, so the signal differs from a real click only in
        // its sender.
        spoofed << id << QStringLiteral("resend:1");
        QVERIFY(stranger.send(spoofed));
        QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    }
    // A later notification has passed by now, and the check for no clicks further down covers this
    // signal as well.
    QCOMPARE(fresh.sentSoFar().size(), 1);

    QVERIFY2(fresh.restartService(), qPrintable(fresh.failure));
    // Another program's bubble gets id 1 from the new owner, and is clicked.
    QVERIFY(fresh.invokeAction(1, QStringLiteral("resend:1")));
    // Both keys were valid for our old bubble with this id. They must be ignored because ids given
    // by the previous owner of the service name no longer count.
    QVERIFY(fresh.invokeAction(1, QStringLiteral("default")));
    notifyDesktop(postNotSent(QStringLiteral("after the restart")));
    const QList<ReceivedNotification> sent = fresh.sentSoFar();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(invoked.size(), 0); // the clicks came before the bubble went out
    // Naming the old id here would ask the restarted service to replace another program's bubble.
    QCOMPARE(sent.constLast().replacesId, 0u);
    // A click on our own new bubble comes through, the ones before it did not.
    QVERIFY(fresh.invokeAction(sent.constLast().id, QStringLiteral("default")));
    QTRY_COMPARE_WITH_TIMEOUT(invoked.size(), 1, 30000);
    QCOMPARE(invoked.at(0).at(0).toString(), QStringLiteral("default"));
}

void DesktopNotifierTest::finishingClosesTheBubblesThatNeedTheProgram()
{
    NotificationServer fresh;
    QVERIFY2(fresh.startBus() && fresh.serve(), qPrintable(fresh.failure));
    ScopedSetting<QString> elsewhere(setNotificationBusAddress, server.address());
    elsewhere.set(fresh.address());
    // Of these four kinds, the first and third have their bubbles closed at the end, and the other
    // two stay up. The body of the third is only a label.
    notifyDesktop(NotificationKind::AuthorizeAgain, QStringLiteral("Authorize again"), QString());
    notifyDesktop(NotificationKind::SettingsNotSaved, QStringLiteral("Settings are not saved"), QString());
    notifyDesktop(postNotSent(QStringLiteral("kept")));
    notifyDesktop(NotificationKind::CommandFileFaults, QStringLiteral("key.txt"), QString());
    // All four must be up with known ids before finishing starts, since a bubble can only be
    // closed by its id.
    QCOMPARE(fresh.sentSoFar().size(), 4);
    QElapsedTimer finishing;
    finishing.start();
    // The service answers, so the sender is done within the limit and the result is true, the
    // opposite of the case with a hung service.
    QVERIFY(finishDesktopNotifications(2000));
    QVERIFY2(finishing.elapsed() < 2000, qPrintable(QString::number(finishing.elapsed())));
    // The calls reached the service before the sender ended.
    QTRY_COMPARE_WITH_TIMEOUT(fresh.closeCalls.size(), 2, 5000);
    // Compared as sets, because the order in which the two bubbles are closed is not part of the
    // rule. The count above has already excluded a repeated call.
    QCOMPARE(QSet<uint>(fresh.closeCalls.cbegin(), fresh.closeCalls.cend()),
             (QSet<uint>{fresh.lastIdOf(QStringLiteral("Authorize again")),
                         fresh.lastIdOf(QStringLiteral("Post not sent"))}));
}

// Runs the tests under an application object without a window system, so no display is needed. The
// include after it brings in the meta-object code that Q_OBJECT needs for a class defined in a
// source file.
QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "tst_desktopnotifier.moc"
