// SPDX-License-Identifier: MIT
// The table of notification kinds: every kind's summary, category, urgency,
// bubble, pace and lifetime, and what the throttle does with each; no bus.

#include "base/notificationpolicy.h"

#include <QtTest>

// Holds the notification table to hand-written values and drives the throttle and the ledger
// through short scripted sequences. Two tests are fed by data functions: one lists the expected
// columns kind by kind, the other counts through the enum up to notificationKindCount. The
// throttle test then picks its expected behaviour from the table, so table and throttle have to
// agree. The remaining tests look at relations between rows, and at how causes are remembered.
// Times are passed in as plain numbers and each throttle or ledger is local to its test, so
// nothing waits on a clock and the order of the tests does not matter.
Q_DECLARE_METATYPE(NotificationKind)
Q_DECLARE_METATYPE(NoticeLifetime)

class NotificationKindsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: a slot ending in _data is not a test itself but fills the
    // table for the slot without the suffix, so both names of a pair have to change together.
    void everyKindHasItsRow_data();
    void everyKindHasItsRow();
    void theThrottleFollowsTheRow_data();
    void theThrottleFollowsTheRow();
    void bubblesAreSharedOnlyByTheStream();
    void authorizationEndsTheAuthorizationSteps();
    void aCauseIsToldOnceUntilItEnds();
};

namespace {

using Kind = NotificationKind;
using Lifetime = NoticeLifetime;
// Names for the two bool columns of the table below: the first pair goes into answersUser, the
// second into withdrawnAtExit. As all four are plain bools, the compiler does not notice a swapped
// pair.
constexpr bool atOnce = true;
constexpr bool paced = false;
constexpr bool needsProgram = true;
constexpr bool staysTrue = false;

} // namespace

// The expectations are written out and not taken from notificationKindRows(), so a change to the
// table has to be repeated here. A new kind is checked by this test only once it gets a row of its
// own.
void NotificationKindsTest::everyKindHasItsRow_data()
{
    // The order of the columns fixes the order of the values streamed into each row, and the names
    // are what QFETCH looks up.
    QTest::addColumn<NotificationKind>("kind");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("urgency");
    QTest::addColumn<NotificationKind>("bubble");
    QTest::addColumn<bool>("answersUser");
    QTest::addColumn<NoticeLifetime>("lifetime");
    QTest::addColumn<bool>("withdrawnAtExit");
    QTest::newRow("authorization refused")
        << Kind::AuthorizationRefused << "Authorization refused"
        << "im.error" << 1 << Kind::AuthorizationRefused << atOnce << Lifetime::Authorizing << needsProgram;
    QTest::newRow("service not reached") << Kind::AuthorizationUnreachable << "Service not reached"
                                         << "network.error" << 1 << Kind::AuthorizationUnreachable << atOnce
                                         << Lifetime::Authorizing << needsProgram;
    QTest::newRow("authorize again: the one critical")
        << Kind::AuthorizeAgain << "Authorize again"
        << "im.error" << 2 << Kind::AuthorizeAgain << paced << Lifetime::TokenRefused << needsProgram;
    QTest::newRow("check the clock") << Kind::CheckClock << "Check the system clock"
                                     << "im.error" << 1 << Kind::CheckClock << paced << Lifetime::TokenRefused
                                     << needsProgram;
    QTest::newRow("post not sent") << Kind::PostNotSent << "Post not sent"
                                   << "im.error" << 1 << Kind::PostNotSent << atOnce << Lifetime::PostsKept
                                   << needsProgram;
    QTest::newRow("posts lost: told at exit, stays after it")
        << Kind::PostsLost << "Posts lost"
        << "im.error" << 1 << Kind::PostsLost << atOnce << Lifetime::Event << staysTrue;
    QTest::newRow("TLS error") << Kind::TlsError << "TLS error"
                               << "network.error" << 1 << Kind::TlsError << paced << Lifetime::Event << staysTrue;
    QTest::newRow("stream lost") << Kind::StreamLost << "Stream lost"
                                 << "network.disconnected" << 1 << Kind::StreamLost << paced << Lifetime::StreamDown
                                 << needsProgram;
    // The bubble column names another kind here: this notice belongs to StreamLost's bubble, while
    // its urgency of 0 and its lifetime remain its own.
    QTest::newRow("stream back: low, in the stream's bubble")
        << Kind::StreamBack << "Stream back"
        << "network.connected" << 0 << Kind::StreamLost << paced << Lifetime::Event << needsProgram;
    QTest::newRow("stream stopped: in the stream's bubble")
        << Kind::StreamStopped << "Stream stopped"
        << "network.disconnected" << 1 << Kind::StreamLost << paced << Lifetime::StreamDown << needsProgram;
    QTest::newRow("timeline not started")
        << Kind::TimelineNotStarted << "Timeline not started"
        << "network.error" << 1 << Kind::TimelineNotStarted << paced << Lifetime::StreamNotStarted << needsProgram;
    // Lifetime and withdrawal at exit are separate facts: this notice has a condition that ends
    // it, yet it is not withdrawn when the program exits.
    QTest::newRow("settings not saved") << Kind::SettingsNotSaved << "Settings are not saved"
                                        << "" << 1 << Kind::SettingsNotSaved << paced << Lifetime::FolderUnusable
                                        << staysTrue;
    QTest::newRow("chord not known") << Kind::ChordNotKnown << "No command for this chord"
                                     << "" << 1 << Kind::ChordNotKnown << atOnce << Lifetime::Event << needsProgram;
    QTest::newRow("PIN not used") << Kind::PinNotUsed << "PIN not used"
                                  << "im.error" << 1 << Kind::PinNotUsed << atOnce << Lifetime::Authorizing
                                  << needsProgram;
    QTest::newRow("open the page by hand")
        << Kind::OpenPageByHand << "Open the authorization page"
        << "" << 1 << Kind::OpenPageByHand << atOnce << Lifetime::Authorizing << needsProgram;
    // The %n is expected unfilled, both in the row and from notificationSummary(), which is given
    // no count here.
    QTest::newRow("key.txt faults") << Kind::CommandFileFaults << "key.txt: %n entries need attention"
                                    << "" << 1 << Kind::CommandFileFaults << paced << Lifetime::Event << staysTrue;
    QTest::newRow("nothing posted") << Kind::NothingPosted << "Nothing posted"
                                    << "" << 1 << Kind::NothingPosted << atOnce << Lifetime::Event << needsProgram;
    QTest::newRow("copy not answering: told by a start that ends")
        << Kind::CopyNotAnswering << "skirmish does not answer"
        << "" << 1 << Kind::CopyNotAnswering << paced << Lifetime::Event << staysTrue;
    QTest::newRow("started unguarded") << Kind::StartedUnguarded << "Started without the one-copy guard"
                                       << "" << 1 << Kind::StartedUnguarded << paced << Lifetime::Event << staysTrue;
    QTest::newRow("other") << Kind::Other << ""
                           << "" << 1 << Kind::Other << paced << Lifetime::Event << staysTrue;
}

void NotificationKindsTest::everyKindHasItsRow()
{
    QFETCH(NotificationKind, kind);
    QFETCH(QString, summary);
    QFETCH(QString, category);
    QFETCH(int, urgency);
    QFETCH(NotificationKind, bubble);
    QFETCH(bool, answersUser);
    QFETCH(NoticeLifetime, lifetime);
    QFETCH(bool, withdrawnAtExit);
    const NotificationKindRow &row = notificationKindRow(kind);
    QCOMPARE(row.kind, kind);
    // Comparing addresses shows that the lookup returns the table's own element and not a copy,
    // and that the table is in enum order: a row put in at the wrong place fails here.
    QCOMPARE(&row, &notificationKindRows()[int(kind)]);
    QCOMPARE(QString::fromUtf8(row.summary), summary);
    QCOMPARE(notificationSummary(kind), summary);
    QCOMPARE(notificationCategory(kind), category);
    QCOMPARE(notificationUrgency(kind), urgency);
    // A bubble is identified by the int value of the kind that owns it, hence the cast.
    QCOMPARE(notificationBubble(kind), int(bubble));
    QCOMPARE(answersUserAction(kind), answersUser);
    QCOMPARE(row.lifetime, lifetime);
    QCOMPARE(row.needsRunningProgram, withdrawnAtExit);
}

// Takes the enum values from 0 to notificationKindCount - 1, so a new kind within that count is
// tested without an edit here; this relies on the values having no gaps.
void NotificationKindsTest::theThrottleFollowsTheRow_data()
{
    QTest::addColumn<NotificationKind>("kind");
    for (int i = 0; i < notificationKindCount; ++i)
        QTest::addRow("kind %d", i) << NotificationKind(i);
}

// Within the interval a paced kind's second notification waits and goes out
// when the interval is over; a kind that answers the user goes out at once.
void NotificationKindsTest::theThrottleFollowsTheRow()
{
    QFETCH(NotificationKind, kind);
    constexpr qint64 minute = 60'000;
    NotificationThrottle throttle;
    // A fresh throttle has nothing to hold the first notification back for, so it goes out at 0
    // and starts the minute.
    QVERIFY(throttle.offer({kind, "summary", "first", 0}, 0, minute));
    const std::optional<DesktopNotification> second = throttle.offer({kind, "summary", "second", 0}, 1000, minute);
    // The table decides which branch is expected. For a kind sent at once nothing may be left
    // waiting either, or the same notification would go out twice.
    if (notificationKindRow(kind).throttle == NoticeThrottle::AtOnce) {
        QVERIFY(second);
        QCOMPARE(second->body, QStringLiteral("second"));
        QCOMPARE(throttle.nextDue(minute), std::nullopt);
        return;
    }
    // The wait counts from the first sending at 0, not from the second offer at 1000: due at
    // 60000, not 61000. One millisecond earlier takeDue() gives nothing and must leave the
    // notification waiting for the next call.
    QVERIFY(!second);
    QCOMPARE(throttle.nextDue(minute), minute);
    QVERIFY(throttle.takeDue(minute - 1, minute).isEmpty());
    const QList<DesktopNotification> due = throttle.takeDue(minute, minute);
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.constFirst().body, QStringLiteral("second"));
}

// A kind put into a foreign bubble by mistake would replace that kind's notice. Grouping the kinds
// by bubble shows it: if TlsError used PostNotSent's bubble, that list would hold two kinds
// instead of one.
void NotificationKindsTest::bubblesAreSharedOnlyByTheStream()
{
    QMap<int, QList<NotificationKind>> kindsOfBubble;
    // Kinds are appended in ascending enum order, so the lists compared below have to be written
    // in that order too.
    for (int i = 0; i < notificationKindCount; ++i)
        kindsOfBubble[notificationBubble(NotificationKind(i))].append(NotificationKind(i));
    for (auto it = kindsOfBubble.cbegin(); it != kindsOfBubble.cend(); ++it) {
        if (it.key() == int(Kind::StreamLost))
            QCOMPARE(it.value(), (QList<Kind>{Kind::StreamLost, Kind::StreamBack, Kind::StreamStopped}));
        else
            QCOMPARE(it.value(), QList<Kind>{NotificationKind(it.key())});
    }
}

// One cause, one telling; its end makes the next news and says whether there
// was a bubble to withdraw; causes of a kind are kept apart, and bounded.
void NotificationKindsTest::aCauseIsToldOnceUntilItEnds()
{
    // The first part tells causes by kind alone, the second adds a text that tells apart several
    // causes of one kind.
    NoticeLedger ledger;
    QVERIFY(ledger.tell(Kind::TimelineNotStarted));
    QVERIFY(!ledger.tell(Kind::TimelineNotStarted));
    QVERIFY(ledger.told(Kind::TimelineNotStarted));
    QVERIFY(!ledger.told(Kind::StreamStopped));
    QVERIFY(!ledger.end(Kind::StreamStopped)); // never told: nothing to withdraw
    QVERIFY(ledger.end(Kind::TimelineNotStarted));
    QVERIFY(!ledger.end(Kind::TimelineNotStarted)); // withdrawn once
    // After end() the same cause counts as news again.
    QVERIFY(ledger.tell(Kind::TimelineNotStarted));

    QVERIFY(ledger.tell(Kind::TlsError, QStringLiteral("fault 0")));
    QVERIFY(ledger.tell(Kind::TlsError, QStringLiteral("fault 1")));
    // Telling a known cause again does not renew its place: fault 0 stays the oldest. Were it
    // renewed, fault 1 would be dropped by the loop and fault 0 would still be known after it.
    QVERIFY(!ledger.tell(Kind::TlsError, QStringLiteral("fault 0")));
    // Faults 0 to remembered are one more than the ledger keeps, so the last one pushes out fault
    // 0. With a bound of 3, for example, faults 1, 2 and 3 would be left.
    for (int i = 2; i <= NoticeLedger::remembered; ++i)
        QVERIFY(ledger.tell(Kind::TlsError, QStringLiteral("fault %1").arg(i)));
    // The oldest is forgotten first: fault 0 is news again, fault 2 is not.
    QVERIFY(ledger.tell(Kind::TlsError, QStringLiteral("fault 0")));
    // Telling fault 0 again pushed out fault 1 in turn, so fault 2 is now the oldest one kept.
    QVERIFY(!ledger.tell(Kind::TlsError, QStringLiteral("fault 2")));
    // The bound counts per kind: this cause is older than all the faults and would have been the
    // first to go if the kinds shared one list.
    QVERIFY(ledger.told(Kind::TimelineNotStarted));
}

// Storing an access token pair ends the notices of the authorization's steps,
// and nothing else.
void NotificationKindsTest::authorizationEndsTheAuthorizationSteps()
{
    // The comparison minds the order as well as the members. AuthorizeAgain and CheckClock must
    // not appear, as their lifetime is TokenRefused. The outer parentheses keep the macro from
    // splitting the list at its commas.
    QCOMPARE(kindsLivingUntil(NoticeLifetime::Authorizing),
             (QList<NotificationKind>{Kind::AuthorizationRefused, Kind::AuthorizationUnreachable, Kind::PinNotUsed,
                                      Kind::OpenPageByHand}));
}

// The guiless main sets up a QCoreApplication, so the test runs without a display. The moc output
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(NotificationKindsTest)
#include "tst_notificationkinds.moc"
