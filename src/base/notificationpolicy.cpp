// SPDX-License-Identifier: MIT
#include "base/notificationpolicy.h"

#include <QCoreApplication>

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString notificationCategory(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::StreamLost:
        return QStringLiteral("network.disconnected");
    case NotificationKind::StreamBack:
        return QStringLiteral("network.connected");
    case NotificationKind::AuthorizationUnreachable:
    case NotificationKind::TlsError:
    case NotificationKind::TimelineNotStarted:
        return QStringLiteral("network.error");
    case NotificationKind::AuthorizationRefused:
    case NotificationKind::AuthorizeAgain:
    case NotificationKind::CheckClock:
    case NotificationKind::PostNotSent:
        return QStringLiteral("im.error");
    case NotificationKind::SettingsNotSaved:
    case NotificationKind::Other:
        break;
    }
    return QString();
}

int notificationUrgency(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::AuthorizeAgain:
        return 2;
    case NotificationKind::StreamBack:
        return 0;
    default:
        return 1;
    }
}

int notificationBubble(NotificationKind kind)
{
    // The stream's return replaces the bubble of its loss.
    if (kind == NotificationKind::StreamBack)
        return int(NotificationKind::StreamLost);
    return int(kind);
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
    for (const NotificationAction &action : notification.actions)
        list << action.key << shownNotificationText(action.label, false, 40);
    return list;
}

QString shownNotificationText(const QString &text, bool keepLineBreaks, int maxLength)
{
    QString shown;
    shown.reserve(qMin<qsizetype>(text.size(), maxLength));
    for (const QChar c : text) {
        if (shown.size() >= maxLength)
            break;
        if (c == QLatin1Char('\n') ? !keepLineBreaks : c.category() == QChar::Other_Control)
            continue;
        if (isBidiControl(c.unicode()))
            continue;
        shown.append(c);
    }
    if (shown.size() >= maxLength && text.size() > shown.size())
        shown = shown.left(maxLength - 1) + QChar(0x2026);
    return shown;
}

QString bodyWithFolded(const DesktopNotification &notification)
{
    const QString body = shownNotificationText(notification.body, true);
    if (notification.folded == 0)
        return body;
    const QString more = QCoreApplication::translate("Notification", "(and %n more)", nullptr, notification.folded);
    return body.isEmpty() ? more : body + QLatin1Char('\n') + more;
}

NotificationThrottle::KindState &NotificationThrottle::stateOf(NotificationKind kind)
{
    for (KindState &state : kinds)
        if (state.kind == kind)
            return state;
    kinds.append({kind, std::nullopt, std::nullopt});
    return kinds.last();
}

std::optional<DesktopNotification> NotificationThrottle::offer(DesktopNotification notification, qint64 nowMs,
                                                               qint64 intervalMs)
{
    KindState &state = stateOf(notification.kind);
    if (state.waiting) {
        notification.folded += state.waiting->folded + 1;
        state.waiting = notification;
        return std::nullopt;
    }
    if (state.lastSentMs && nowMs - *state.lastSentMs < intervalMs) {
        state.waiting = notification;
        return std::nullopt;
    }
    state.lastSentMs = nowMs;
    return notification;
}

QList<DesktopNotification> NotificationThrottle::takeDue(qint64 nowMs, qint64 intervalMs)
{
    QList<DesktopNotification> due;
    for (KindState &state : kinds) {
        if (state.waiting && (!state.lastSentMs || nowMs - *state.lastSentMs >= intervalMs)) {
            due.append(*state.waiting);
            state.waiting.reset();
            state.lastSentMs = nowMs;
        }
    }
    return due;
}

std::optional<qint64> NotificationThrottle::nextDue(qint64 intervalMs) const
{
    std::optional<qint64> next;
    for (const KindState &state : kinds) {
        if (!state.waiting)
            continue;
        const qint64 due = state.lastSentMs ? *state.lastSentMs + intervalMs : 0;
        next = next ? qMin(*next, due) : due;
    }
    return next;
}

void NotificationOutbox::push(const OutgoingNotification &item)
{
    const NotificationKind kind = item.notification.kind;
    qsizetype oldest = -1;
    int ofKind = 0;
    for (qsizetype i = 0; i < queue.size(); ++i) {
        if (queue.at(i).notification.kind != kind)
            continue;
        if (oldest < 0)
            oldest = i;
        ++ofKind;
    }
    queue.append(item);
    if (ofKind < perKind)
        return;
    // The oldest of the kind goes into the next of the kind.
    const int folded = queue.at(oldest).notification.folded + 1;
    queue.removeAt(oldest);
    for (OutgoingNotification &later : queue) {
        if (later.notification.kind == kind) {
            later.notification.folded += folded;
            break;
        }
    }
}

std::optional<OutgoingNotification> NotificationOutbox::take()
{
    if (queue.isEmpty())
        return std::nullopt;
    return queue.takeFirst();
}

bool ToldOnce::first(NotificationKind kind)
{
    if (told.contains(int(kind)))
        return false;
    told.insert(int(kind));
    return true;
}
