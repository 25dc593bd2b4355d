// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QList>

#include <functional>
#include <optional>

// The window shows every notification through here; the layers below only
// say what should be notified, and when a notice's cause has ended. By
// default a notification goes to the desktop's notification service; tests
// put a recording sink in its place.
void showNotification(const DesktopNotification &notice);
// Shows the notice when there is one.
void showNotification(const std::optional<DesktopNotification> &notice);

// The cause of the kind's notice ended: its bubble, if up, is withdrawn.
void withdrawNotification(NotificationKind kind);
void withdrawNotifications(const QList<NotificationKind> &kinds);

// Where showNotification and withdrawNotification send; empty: the desktop.
struct NotificationSink
{
    std::function<void(const DesktopNotification &)> show;
    std::function<void(NotificationKind)> withdraw;
};
NotificationSink &notificationSink();
