// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// What a notification is about. Each kind is one bubble on the desktop (a
// later one replaces the earlier on screen), goes out at most once a minute,
// and carries the category and urgency that freedesktop notification
// services understand.
enum class NotificationKind {
    AuthorizationRefused,     // the service refused the PIN
    AuthorizationUnreachable, // the service could not be reached during authorization
    AuthorizeAgain,           // the stored access token was refused: the one critical kind
    CheckClock,               // the request's time stamp was refused
    PostNotSent,
    TlsError,
    StreamLost,
    StreamBack,         // shares the stream's bubble with StreamLost
    StreamStopped,      // the stream is not reopened by itself: shares the stream's bubble too
    TimelineNotStarted, // no veri.cer: the stream has no authorities to trust
    SettingsNotSaved,   // the settings folder is refused: values live in memory only
    ChordNotKnown,      // a chord named no command
    PinNotUsed,         // a PIN came while no authorization was under way
    OpenPageByHand,     // no browser took the authorization page: its address
    CommandFileFaults,  // key.txt has entries that need attention
    NothingPosted,      // a command button without text was clicked
    CopyNotAnswering,   // a second start found a running copy that does not answer
    StartedUnguarded,   // no folder for the one-copy guard: a second start opens a second window
    Other
};

// A button on a bubble: the key the notification service hands back when it
// is pressed, and the label it shows.
struct NotificationAction
{
    QString key;
    QString label;
};

struct DesktopNotification
{
    NotificationKind kind = NotificationKind::Other;
    QString summary;
    QString body;
    int folded = 0; // notifications of the kind that were not shown on their own
    // Buttons beyond the bubble's default action, where the service offers actions.
    QList<NotificationAction> actions = {};
    // A click on the bubble brings the window to the front.
    bool defaultActionRaises = true;
};

// Whether the kind answers what the user just did (a press, a chord, a
// post). Such a notification goes out at once, replacing the bubble of its
// kind; the once-a-minute rule holds for what the user did not cause.
bool answersUserAction(NotificationKind kind);

// The key of a bubble's default action: a click on the bubble itself.
inline constexpr char defaultNotificationActionKey[] = "default";

// The actions argument of a freedesktop Notify call (key, label, key, label,
// ...): the default action first, then the notification's own. Nothing when
// the service offers no actions.
QStringList notifyActionList(const DesktopNotification &notification, bool serviceOffersActions);

// The freedesktop category ("network.disconnected", ...; empty for Other),
// the urgency (0 low, 1 normal, 2 critical) and the bubble of a kind.
QString notificationCategory(NotificationKind kind);
int notificationUrgency(NotificationKind kind);
int notificationBubble(NotificationKind kind);

// The text as shown: control characters (but line breaks, where kept) and
// bidirectional overrides removed, cut to maxLength characters.
QString shownNotificationText(const QString &text, bool keepLineBreaks, int maxLength = 400);
// The body with what was folded into it: "... (and 12 more)".
QString bodyWithFolded(const DesktopNotification &notification);

// At most one notification of a kind per interval. What comes within the
// interval waits: the latest waits, the ones before it are folded into it.
// What answers the user's own action is never held (answersUserAction). A
// notification that goes out or waits makes a waiting one of another kind on
// the same bubble void: the bubble tells the newest news only.
class NotificationThrottle
{
public:
    // The notification when it may go out at nowMs; otherwise it waits.
    std::optional<DesktopNotification> offer(DesktopNotification notification, qint64 nowMs, qint64 intervalMs);
    // The waiting notifications whose interval is over at nowMs, now sent.
    QList<DesktopNotification> takeDue(qint64 nowMs, qint64 intervalMs);
    // When the first waiting notification is due; nothing when none waits.
    std::optional<qint64> nextDue(qint64 intervalMs) const;

private:
    struct KindState
    {
        NotificationKind kind;
        std::optional<qint64> lastSentMs;
        std::optional<DesktopNotification> waiting;
    };
    KindState &stateOf(NotificationKind kind);
    QList<KindState> kinds;
};

// A notification on its way, with the bus it goes to (chosen when it is sent).
struct OutgoingNotification
{
    DesktopNotification notification;
    QString busAddress; // empty: the session bus
    int busGeneration = 0;
};

// The notifications handed to the sender and not yet sent. At most perKind of
// each kind: when more come, the oldest is folded into the one after it, so
// memory stays flat whatever the notification service does.
class NotificationOutbox
{
public:
    static constexpr int perKind = 3;
    void push(const OutgoingNotification &item);
    std::optional<OutgoingNotification> take();
    void clear() { queue.clear(); }
    int size() const { return int(queue.size()); }

private:
    QList<OutgoingNotification> queue;
};

// The notices told once for as long as they hold (a missing "veri.cer", ...):
// each kind is news the first time only, until forgotten. It lives with the
// window, so a new window starts afresh.
class ToldOnce
{
public:
    // True the first time for the kind, false until it is forgotten.
    bool first(NotificationKind kind);
    void forget(NotificationKind kind) { told.remove(int(kind)); }

private:
    QSet<int> told;
};
