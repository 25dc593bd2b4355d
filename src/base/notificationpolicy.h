// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a notification is about. Each kind is one row of the table of kinds
// (notificationKindRow): its summary, freedesktop category and urgency, the
// bubble it is shown in (a later one replaces the earlier on screen), whether
// it goes out at most once a minute, and how long it stays true. A new kind
// is a new row: the table does not compile without it.
enum class NotificationKind {
    AuthorizationRefused,     // the service refused the PIN
    AuthorizationUnreachable, // the service could not be reached during authorization
    AuthorizeAgain,           // the stored access token was refused: the one critical kind
    CheckClock,               // the request's time stamp was refused
    PostNotSent,
    PostsLost, // told at exit: posts not sent that could not be saved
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
    Other               // stays last: the count of kinds
};
inline constexpr int notificationKindCount = int(NotificationKind::Other) + 1;

// What makes a notice untrue, after which its bubble is withdrawn.
enum class NoticeLifetime {
    Event,            // tells of something that happened: true until a later one replaces it
    Authorizing,      // a step of the authorization: until the access token pair is stored
    TokenRefused,     // until the service accepts the stored token again
    StreamNotStarted, // until the stream opens
    StreamDown,       // until the stream is back ("Stream back" takes its bubble)
    PostsKept,        // until none of the posts it names is kept any more
    FolderUnusable,   // until the settings folder is used again
};

// How often a kind may go out.
enum class NoticeThrottle {
    OncePerInterval, // at most once per interval; what comes between waits, folded
    AtOnce,          // answers the user's own action: at once, replacing its bubble
};

// One row of the table of kinds. Texts are the untranslated source texts of
// the "Notification" context.
struct NotificationKindRow
{
    NotificationKind kind;
    const char *summary;     // as the bubble's summary and the manual page name it; none for Other
    const char *category;    // freedesktop category; empty: none
    int urgency;             // 0 low, 1 normal, 2 critical
    NotificationKind bubble; // the kind whose bubble it is shown in
    NoticeThrottle throttle;
    NoticeLifetime lifetime;
    // The bubble asks for the running window (a button of it, "Send again", a
    // PIN to type): withdrawn when the program ends.
    bool needsRunningProgram;
};

// The row of a kind.
const NotificationKindRow &notificationKindRow(NotificationKind kind);
// Every row, in the order of the kinds.
const NotificationKindRow *notificationKindRows();
// The kinds that stop being true when what lifetime names happens: their
// bubbles are withdrawn then.
QList<NotificationKind> kindsLivingUntil(NoticeLifetime lifetime);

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
// The summary of a kind, translated.
// count fills a "%n" of the summary ("key.txt: %n entries need attention").
QString notificationSummary(NotificationKind kind, int count = -1);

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
    // The kind's cause ended: what of it waits is void.
    void withdraw(NotificationKind kind);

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

// A notification on its way, with the bus it goes to (chosen when it is sent),
// or the withdrawal of the bubble of its kind.
struct OutgoingNotification
{
    DesktopNotification notification;
    QString busAddress; // empty: the session bus
    int busGeneration = 0;
    // The kind's cause ended: its bubble is closed, if it shows this kind.
    bool withdraw = false;
};

// The notifications handed to the sender and not yet sent. At most perKind of
// each kind: when more come, the oldest is folded into the one after it, so
// memory stays flat whatever the notification service does. A withdrawal
// makes the kind's notifications that wait void.
class NotificationOutbox
{
public:
    static constexpr int perKind = 3;
    void push(const OutgoingNotification &item);
    std::optional<OutgoingNotification> take();
    // The program ends: what asks for the running program is void, what stays
    // true after it (posts lost, a TLS fault) still goes out.
    void dropWhatNeedsTheProgram();
    int size() const { return int(queue.size()); }

private:
    QList<OutgoingNotification> queue;
};

// The causes the user has been told of, each for as long as it holds (the
// lifetime of its kind): a notice is news the first time its cause is met and
// quiet after that, until the cause ends; then its bubble is withdrawn and the
// next such cause is news again. A cause is its kind, or one fault of the kind
// (a TLS fault by its text); at most remembered causes of a kind are kept, the
// oldest forgotten first. Each holder (the window's stream session, the stored
// token's refusal, the TLS faults of a network, the settings folder and each
// settings file, the window's outbox) keeps one.
class NoticeLedger
{
public:
    static constexpr int remembered = 32;

    // True when the cause is news: it counts as told from now on.
    bool tell(NotificationKind kind, const QString &cause = QString());
    bool told(NotificationKind kind) const { return causes.contains(int(kind)); }
    // The kind's causes ended: true when one had been told (its bubble, if
    // still up, is to be withdrawn).
    bool end(NotificationKind kind) { return causes.remove(int(kind)) > 0; }

private:
    QHash<int, QStringList> causes;
};
