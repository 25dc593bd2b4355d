// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <functional>
#include <optional>

// The window shows every notification through here; the layers below only
// say what should be notified. By default a notification goes to the
// desktop's notification service; tests put a recording sink in its place.
void showNotification(const DesktopNotification &notice);
// Shows the notice when there is one.
void showNotification(const std::optional<DesktopNotification> &notice);

// Where showNotification sends; empty: the desktop.
using NotificationSink = std::function<void(const DesktopNotification &)>;
NotificationSink &notificationSink();
