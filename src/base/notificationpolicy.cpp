// SPDX-License-Identifier: MIT
#include "base/notificationpolicy.h"

#include <QCoreApplication>
#include <QPair>

#include <algorithm>
#include <iterator>

namespace {

// Decides which desktop notices go out, when, and in what words, without talking to a notification
// service itself. One constant table holds the summary, bubble, pacing and lifetime of each kind,
// and the lookups read it by index. The throttle keeps no clock: its caller passes the time, offer
// either returns a notice or keeps it waiting, and nextDue tells when takeDue has something to
// release. The outbox is a queue with a bound per kind, and the ledger remembers which causes were
// already told. The text helpers strip and shorten what a bubble shows.
bool isBidiControl(char16_t c)
{
    // These embedding, override and isolate characters have the Unicode category Format, not
    // Control, so the control check in shownNotificationText would let them through.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

using Kind = NotificationKind;
using Lifetime = NoticeLifetime;
// NotificationThrottle::offer holds a paced kind back within the interval and lets an atOnce kind
// pass.
constexpr NoticeThrottle paced = NoticeThrottle::OncePerInterval;
constexpr NoticeThrottle atOnce = NoticeThrottle::AtOnce;
// Rows with this value are removed from the outbox by dropWhatNeedsTheProgram.
constexpr bool needsProgram = true;
constexpr bool staysTrue = false;

// The table of kinds, one row per kind in the order of the enumeration.
constexpr NotificationKindRow kindRows[] = {
    {Kind::AuthorizationRefused, QT_TRANSLATE_NOOP("Notification", "Authorization refused"), "im.error", 1,
     Kind::AuthorizationRefused, atOnce, Lifetime::Authorizing, needsProgram},
    {Kind::AuthorizationUnreachable, QT_TRANSLATE_NOOP("Notification", "Service not reached"), "network.error", 1,
     Kind::AuthorizationUnreachable, atOnce, Lifetime::Authorizing, needsProgram},
    {Kind::AuthorizeAgain, QT_TRANSLATE_NOOP("Notification", "Authorize again"), "im.error", 2, Kind::AuthorizeAgain,
     paced, Lifetime::TokenRefused, needsProgram},
    {Kind::CheckClock, QT_TRANSLATE_NOOP("Notification", "Check the system clock"), "im.error", 1, Kind::CheckClock,
     paced, Lifetime::TokenRefused, needsProgram},
    {Kind::PostNotSent, QT_TRANSLATE_NOOP("Notification", "Post not sent"), "im.error", 1, Kind::PostNotSent, atOnce,
     Lifetime::PostsKept, needsProgram},
    // Told as the window closes, on a bubble of its own: it stays after the
    // program has ended, while the "Post not sent" bubble goes with it.
    {Kind::PostsLost, QT_TRANSLATE_NOOP("Notification", "Posts lost"), "im.error", 1, Kind::PostsLost, atOnce,
     Lifetime::Event, staysTrue},
    {Kind::TlsError, QT_TRANSLATE_NOOP("Notification", "TLS error"), "network.error", 1, Kind::TlsError, paced,
     Lifetime::Event, staysTrue},
    {Kind::StreamLost, QT_TRANSLATE_NOOP("Notification", "Stream lost"), "network.disconnected", 1, Kind::StreamLost,
     paced, Lifetime::StreamDown, needsProgram},
    // The stream's return, or its stop, replaces the bubble of its loss.
    {Kind::StreamBack, QT_TRANSLATE_NOOP("Notification", "Stream back"), "network.connected", 0, Kind::StreamLost,
     paced, Lifetime::Event, needsProgram},
    {Kind::StreamStopped, QT_TRANSLATE_NOOP("Notification", "Stream stopped"), "network.disconnected", 1,
     Kind::StreamLost, paced, Lifetime::StreamDown, needsProgram},
    {Kind::TimelineNotStarted, QT_TRANSLATE_NOOP("Notification", "Timeline not started"), "network.error", 1,
     Kind::TimelineNotStarted, paced, Lifetime::StreamNotStarted, needsProgram},
    {Kind::SettingsNotSaved, QT_TRANSLATE_NOOP("Notification", "Settings are not saved"), "", 1, Kind::SettingsNotSaved,
     paced, Lifetime::FolderUnusable, staysTrue},
    {Kind::ChordNotKnown, QT_TRANSLATE_NOOP("Notification", "No command for this chord"), "", 1, Kind::ChordNotKnown,
     atOnce, Lifetime::Event, needsProgram},
    {Kind::PinNotUsed, QT_TRANSLATE_NOOP("Notification", "PIN not used"), "im.error", 1, Kind::PinNotUsed, atOnce,
     Lifetime::Authorizing, needsProgram},
    {Kind::OpenPageByHand, QT_TRANSLATE_NOOP("Notification", "Open the authorization page"), "", 1,
     Kind::OpenPageByHand, atOnce, Lifetime::Authorizing, needsProgram},
    {Kind::CommandFileFaults, QT_TRANSLATE_N_NOOP("Notification", "key.txt: %n entries need attention"), "", 1,
     Kind::CommandFileFaults, paced, Lifetime::Event, staysTrue},
    {Kind::NothingPosted, QT_TRANSLATE_NOOP("Notification", "Nothing posted"), "", 1, Kind::NothingPosted, atOnce,
     Lifetime::Event, needsProgram},
    // Told by a second start, which ends at once: they stay true after it.
    {Kind::CopyNotAnswering, QT_TRANSLATE_NOOP("Notification", "skirmish does not answer"), "", 1,
     Kind::CopyNotAnswering, paced, Lifetime::Event, staysTrue},
    {Kind::StartedUnguarded, QT_TRANSLATE_NOOP("Notification", "Started without the one-copy guard"), "", 1,
     Kind::StartedUnguarded, paced, Lifetime::Event, staysTrue},
    {Kind::Other, "", "", 1, Kind::Other, paced, Lifetime::Event, staysTrue},
};

// A kind without its row, or rows out of order, do not compile: every kind is
// named in this switch (an unnamed one is an error here whatever the build's
// warnings), and the table has one row per kind, at the kind's index.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr bool named(Kind kind)
{
    // There is no default label on purpose of the check: with one, -Wswitch would no longer report
    // a kind that is not listed.
    switch (kind) {
    case Kind::AuthorizationRefused:
    case Kind::AuthorizationUnreachable:
    case Kind::AuthorizeAgain:
    case Kind::CheckClock:
    case Kind::PostNotSent:
    case Kind::PostsLost:
    case Kind::TlsError:
    case Kind::StreamLost:
    case Kind::StreamBack:
    case Kind::StreamStopped:
    case Kind::TimelineNotStarted:
    case Kind::SettingsNotSaved:
    case Kind::ChordNotKnown:
    case Kind::PinNotUsed:
    case Kind::OpenPageByHand:
    case Kind::CommandFileFaults:
    case Kind::NothingPosted:
    case Kind::CopyNotAnswering:
    case Kind::StartedUnguarded:
    case Kind::Other:
        return true;
    }
    return false;
}
#pragma GCC diagnostic pop
static_assert(named(Kind::Other), "Other is the last kind");
// The count is derived from Other, so a kind added after Other would not be counted.
static_assert(std::size(kindRows) == notificationKindCount, "every NotificationKind has one row");
constexpr bool rowsInOrder()
{
    // Row i must describe the kind whose value is i, because notificationKindRow uses the kind as
    // an index. Two swapped rows would pass the size check above and still give both kinds the
    // wrong texts.
    for (int i = 0; i < notificationKindCount; ++i)
        if (int(kindRows[i].kind) != i)
            return false;
    return true;
}
static_assert(rowsInOrder(), "the row of each NotificationKind is at its index");

} // namespace

const NotificationKindRow &notificationKindRow(NotificationKind kind)
{
    // There is no range check: the kind must be one of the enumerators, for which the assertions
    // above guarantee a row.
    return kindRows[int(kind)];
}

const NotificationKindRow *notificationKindRows()
{
    // The array has static storage, so the pointer stays valid. It carries no end marker; callers
    // count to notificationKindCount.
    return kindRows;
}

QList<NotificationKind> kindsLivingUntil(NoticeLifetime lifetime)
{
    // Kinds come out in table order; StreamDown, for example, gives StreamLost and then
    // StreamStopped.
    QList<NotificationKind> kinds;
    for (const NotificationKindRow &row : kindRows)
        if (row.lifetime == lifetime)
            kinds.append(row.kind);
    return kinds;
}

bool answersUserAction(NotificationKind kind)
{
    return notificationKindRow(kind).throttle == NoticeThrottle::AtOnce;
}

QString notificationSummary(NotificationKind kind, int count)
{
    // A count of -1 leaves a "%n" in the text unreplaced, so a kind whose summary has one needs a
    // real count.
    return QCoreApplication::translate("Notification", notificationKindRow(kind).summary, nullptr, count);
}

QString notificationCategory(NotificationKind kind)
{
    return QString::fromLatin1(notificationKindRow(kind).category);
}

int notificationUrgency(NotificationKind kind)
{
    return notificationKindRow(kind).urgency;
}

int notificationBubble(NotificationKind kind)
{
    // The bubble is identified by the number of the kind that owns it: StreamLost, StreamBack and
    // StreamStopped all give int(StreamLost), which is how offer sees that they compete.
    return int(notificationKindRow(kind).bubble);
}

QStringList notifyActionList(const DesktopNotification &notification, bool serviceOffersActions)
{
    QStringList list;
    if (!serviceOffersActions)
        return list;
    // The default action's label is not shown by most services; those that
    // show it show the program's name.
    if (notification.defaultActionRaises)
        list << QLatin1String(defaultNotificationActionKey) << QStringLiteral("skirmish");
    // Keys pass unchanged, since the service hands them back to identify the button; only the
    // label is stripped and cut to 40 characters.
    for (const NotificationAction &action : notification.actions)
        list << action.key << shownNotificationText(action.label, false, 40);
    return list;
}

QString shownNotificationText(const QString &text, bool keepLineBreaks, int maxLength)
{
    // One character past the limit tells that the text is cut; what is left
    // out (controls) does not count.
    QString shown;
    // One more than maxLength is the longest the result ever grows before the cut below.
    shown.reserve(qMin<qsizetype>(text.size(), maxLength + 1));
    for (const QChar c : text) {
        // A line break is judged by keepLineBreaks alone, although it is a control character too.
        // Tabs and carriage returns are dropped either way.
        if (c == QLatin1Char('\n') ? !keepLineBreaks : c.category() == QChar::Other_Control)
            continue;
        if (isBidiControl(c.unicode()))
            continue;
        shown.append(c);
        // The ellipsis counts toward the limit. With maxLength 5, "abcde" is returned whole, while
        // "abcdef" reaches size 6 and becomes "abcd" plus the ellipsis.
        if (shown.size() > maxLength)
            return shown.left(maxLength - 1) + QChar(0x2026);
    }
    return shown;
}

QString bodyWithFolded(const DesktopNotification &notification)
{
    // The body is cut before the note is added, so a long body cannot push the note out. A body
    // "x" with folded 2 gives "x" and, on the next line, "(and 2 more)".
    const QString body = shownNotificationText(notification.body, true);
    if (notification.folded == 0)
        return body;
    const QString more = QCoreApplication::translate("Notification", "(and %n more)", nullptr, notification.folded);
    return body.isEmpty() ? more : body + QLatin1Char('\n') + more;
}

NotificationThrottle::KindState &NotificationThrottle::stateOf(NotificationKind kind)
{
    // A kind gets its state on first use and keeps it, so the list holds at most one per kind. The
    // returned reference points into the list: a later call that appends another kind may
    // invalidate it.
    for (KindState &state : kinds)
        if (state.kind == kind)
            return state;
    kinds.append({kind, std::nullopt, std::nullopt});
    return kinds.last();
}

std::optional<DesktopNotification> NotificationThrottle::offer(DesktopNotification notification, qint64 nowMs,
                                                               qint64 intervalMs)
{
    const int bubble = notificationBubble(notification.kind);
    // This runs before the pacing below, so an older waiting notice on the shared bubble is
    // dropped even when the new one has to wait. A waiting "Stream lost" is thus void once "Stream
    // back" is offered.
    for (KindState &other : kinds)
        if (other.kind != notification.kind && notificationBubble(other.kind) == bubble)
            other.waiting.reset();
    KindState &state = stateOf(notification.kind);
    if (answersUserAction(notification.kind)) {
        // Whatever waited is older than this notice and would replace it on screen if it were
        // released later.
        state.waiting.reset();
        state.lastSentMs = nowMs;
        return notification;
    }
    // This is tested before the interval, so a notice that already waits is not overtaken even
    // when it is overdue; it leaves through takeDue. Example with an interval of 60000: one is
    // sent at 0, A at 10000 waits, B at 20000 takes its place with folded 1, C at 30000 with
    // folded 2, and takeDue at 60000 returns C.
    if (state.waiting) {
        notification.folded += state.waiting->folded + 1;
        state.waiting = notification;
        return std::nullopt;
    }
    // A kind not sent before has no lastSentMs and goes out at once. Exactly one interval later
    // counts as over, matching the >= in takeDue.
    if (state.lastSentMs && nowMs - *state.lastSentMs < intervalMs) {
        state.waiting = notification;
        return std::nullopt;
    }
    state.lastSentMs = nowMs;
    return notification;
}

QList<DesktopNotification> NotificationThrottle::takeDue(qint64 nowMs, qint64 intervalMs)
{
    // A late timer may find several kinds due: the one due first goes first.
    QList<QPair<qint64, DesktopNotification>> due;
    for (KindState &state : kinds) {
        if (state.waiting && (!state.lastSentMs || nowMs - *state.lastSentMs >= intervalMs)) {
            // The due time is computed from the old lastSentMs, so it has to be stored before that
            // is set to nowMs. The new value starts a full interval from the actual sending, not
            // from the due time.
            due.append({state.lastSentMs ? *state.lastSentMs + intervalMs : 0, *state.waiting});
            state.waiting.reset();
            state.lastSentMs = nowMs;
        }
    }
    // Kinds due at the same moment keep the order in which they were first seen.
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<DesktopNotification> inOrder;
    for (const auto &item : std::as_const(due))
        inOrder.append(item.second);
    return inOrder;
}

std::optional<qint64> NotificationThrottle::nextDue(qint64 intervalMs) const
{
    std::optional<qint64> next;
    for (const KindState &state : kinds) {
        if (!state.waiting)
            continue;
        // This must stay the same sum as in takeDue, or a timer set from it would fire with
        // nothing to release. Waiting kinds sent at 5000 and 20000 with an interval of 60000 give
        // 65000. The result may lie in the past.
        const qint64 due = state.lastSentMs ? *state.lastSentMs + intervalMs : 0;
        next = next ? qMin(*next, due) : due;
    }
    return next;
}

void NotificationThrottle::withdraw(NotificationKind kind)
{
    // lastSentMs stays, so a paced kind that comes back within the interval still waits.
    stateOf(kind).waiting.reset();
}

void NotificationOutbox::push(const OutgoingNotification &item)
{
    const NotificationKind kind = item.notification.kind;
    if (item.withdraw) {
        // Earlier withdrawals of the kind go as well, so at most one per kind is queued. Notices
        // pushed later stand behind it and are not affected.
        queue.removeIf([kind](const OutgoingNotification &queued) { return queued.notification.kind == kind; });
        queue.append(item);
        return;
    }
    qsizetype oldest = -1;
    int ofKind = 0;
    for (qsizetype i = 0; i < queue.size(); ++i) {
        // Withdrawals do not count toward perKind and are not folded.
        if (queue.at(i).notification.kind != kind || queue.at(i).withdraw)
            continue;
        if (oldest < 0)
            oldest = i;
        ++ofKind;
    }
    // Appending at the end leaves the index in oldest valid.
    queue.append(item);
    if (ofKind < perKind)
        return;
    // The oldest of the kind goes into the next of the kind.
    const int folded = queue.at(oldest).notification.folded + 1;
    // The kind now has perKind notices again, and the first one found below is the one that
    // followed the oldest. With A, B and C queued, pushing D removes A and gives B folded 1,
    // leaving B, C, D. What A had folded itself is carried along.
    queue.removeAt(oldest);
    for (OutgoingNotification &later : queue) {
        if (later.notification.kind == kind && !later.withdraw) {
            later.notification.folded += folded;
            break;
        }
    }
}

void NotificationOutbox::dropWhatNeedsTheProgram()
{
    queue.removeIf([](const OutgoingNotification &queued) {
        return notificationKindRow(queued.notification.kind).needsRunningProgram;
    });
}

std::optional<OutgoingNotification> NotificationOutbox::take()
{
    if (queue.isEmpty())
        return std::nullopt;
    return queue.takeFirst();
}

bool NoticeLedger::tell(NotificationKind kind, const QString &cause)
{
    // This creates the kind's entry when missing. An empty list contains no cause, so the same
    // call always fills it; told() and end() depend on that, as they look only at whether the
    // entry exists.
    QStringList &told = causes[int(kind)];
    if (told.contains(cause))
        return false;
    // The 33rd cause pushes out the first, which then counts as news if it is met again.
    if (told.size() >= remembered)
        told.removeFirst();
    told.append(cause);
    return true;
}
