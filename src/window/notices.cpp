// SPDX-License-Identifier: MIT
#include "window/notices.h"

#include "base/desktopnotifier.h"

// Routes notices and withdrawals through one process-wide sink, whose two handlers are looked up
// at each call and may be set independently.
void showNotification(const DesktopNotification &notice)
{
    if (const NotificationSink &sink = notificationSink(); sink.show)
        sink.show(notice);
    else
        notifyDesktop(notice);
}

void showNotification(const std::optional<DesktopNotification> &notice)
{
    if (notice)
        showNotification(*notice);
}

void withdrawNotification(NotificationKind kind)
{
    // With only show set, the withdrawal is dropped, since notices then bypass the desktop.
    if (const NotificationSink &sink = notificationSink(); sink.withdraw)
        sink.withdraw(kind);
    else if (!notificationSink().show)
        withdrawDesktopNotification(kind);
}

void withdrawNotifications(const QList<NotificationKind> &kinds)
{
    for (const NotificationKind kind : kinds)
        withdrawNotification(kind);
}

NotificationSink &notificationSink()
{
    // Built on first use; callers get a reference, so assigning a handler changes later calls.
    static NotificationSink sink;
    return sink;
}
