// SPDX-License-Identifier: MIT
#pragma once

#include "support/scopedoverride.h"
#include "window/notices.h"

#include <QList>

// Records what the window shows as notifications and the kinds whose bubbles
// it withdraws, in-process and in order, for as long as it lives; nothing
// reaches a bus meanwhile.
class RecordingNotificationSink
{
public:
    RecordingNotificationSink()
        : sink(notificationSink(),
               NotificationSink{[this](const DesktopNotification &notice) { received.append(notice); },
                                [this](NotificationKind kind) { withdrawn.append(kind); }})
    {}

    // The notifications of one kind, in order.
    QList<DesktopNotification> ofKind(NotificationKind kind) const
    {
        QList<DesktopNotification> found;
        for (const DesktopNotification &notice : received)
            if (notice.kind == kind)
                found.append(notice);
        return found;
    }

    QList<DesktopNotification> received;
    QList<NotificationKind> withdrawn;

private:
    ScopedOverride<NotificationSink> sink;
};
