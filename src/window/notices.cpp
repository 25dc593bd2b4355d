// SPDX-License-Identifier: MIT
#include "window/notices.h"

#include "base/desktopnotifier.h"

void showNotification(const DesktopNotification &notice)
{
    if (const NotificationSink &sink = notificationSink())
        sink(notice);
    else
        notifyDesktop(notice);
}

void showNotification(const std::optional<DesktopNotification> &notice)
{
    if (notice)
        showNotification(*notice);
}

NotificationSink &notificationSink()
{
    static NotificationSink sink;
    return sink;
}
