// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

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
    TimelineNotStarted, // no veri.cer: the stream has no authorities to trust
    SettingsNotSaved,   // the settings folder is refused: values live in memory only
    Other
};

struct DesktopNotification
{
    NotificationKind kind = NotificationKind::Other;
    QString summary;
    QString body;
    int folded = 0; // notifications of the kind that were not shown on their own
};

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

// Shows a notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), throttled by its kind.
// It is sent from a worker thread, so the caller never waits for the bus or
// the service; with no session bus or no notification service nothing is
// shown and nothing fails. Notifications go out in the order of the calls,
// but for those that wait for their kind's interval. Callers never pass a
// secret.
void notifyDesktop(NotificationKind kind, const QString &summary, const QString &body);

// Ends the notifications at exit: whatever waits is abandoned, and the sender
// gets at most waitMs to finish what it is sending. False when it is still
// busy then (a hung bus or service): the process must not wait for it.
bool finishDesktopNotifications(int waitMs);

// Sends later notifications to the bus at this address instead of the
// session bus (an empty address: the session bus again). For tests, which run
// a private bus.
void setNotificationBusAddress(const QString &address);

// Timings that tests shrink; the client itself never changes them.
struct NotifierTiming
{
    qint64 minimumIntervalMs = 60'000; // per kind
};
NotifierTiming &notifierTiming();
// Forgets what the throttle knew (when each kind went out, what waits), so
// that a test starts from none sent.
void resetNotificationThrottle();
