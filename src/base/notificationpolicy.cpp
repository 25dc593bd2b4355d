// SPDX-License-Identifier: MIT
#include "base/notificationpolicy.h"

#include <QCoreApplication>
#include <QPair>

#include <algorithm>

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

bool answersUserAction(NotificationKind kind)
{
    switch (kind) {
    case NotificationKind::AuthorizationRefused:
    case NotificationKind::AuthorizationUnreachable:
    case NotificationKind::PostNotSent:
    case NotificationKind::ChordNotKnown:
    case NotificationKind::PinNotUsed:
    case NotificationKind::OpenPageByHand:
    case NotificationKind::NothingPosted:
        return true;
    default:
        return false;
    }
}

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
    case NotificationKind::StreamStopped:
        return QStringLiteral("network.disconnected");
    case NotificationKind::PinNotUsed:
        return QStringLiteral("im.error");
    case NotificationKind::SettingsNotSaved:
    case NotificationKind::ChordNotKnown:
    case NotificationKind::OpenPageByHand:
    case NotificationKind::CommandFileFaults:
    case NotificationKind::NothingPosted:
    case NotificationKind::CopyNotAnswering:
    case NotificationKind::StartedUnguarded:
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
    // The stream's return, or its stop, replaces the bubble of its loss.
    if (kind == NotificationKind::StreamBack || kind == NotificationKind::StreamStopped)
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
    const int bubble = notificationBubble(notification.kind);
    for (KindState &other : kinds)
        if (other.kind != notification.kind && notificationBubble(other.kind) == bubble)
            other.waiting.reset();
    KindState &state = stateOf(notification.kind);
    if (answersUserAction(notification.kind)) {
        state.waiting.reset();
        state.lastSentMs = nowMs;
        return notification;
    }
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
    // A late timer may find several kinds due: the one due first goes first.
    QList<QPair<qint64, DesktopNotification>> due;
    for (KindState &state : kinds) {
        if (state.waiting && (!state.lastSentMs || nowMs - *state.lastSentMs >= intervalMs)) {
            due.append({state.lastSentMs ? *state.lastSentMs + intervalMs : 0, *state.waiting});
            state.waiting.reset();
            state.lastSentMs = nowMs;
        }
    }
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
