#pragma once

#include <QString>

// Shows a short message through the desktop's notification service
// (org.freedesktop.Notifications on the session bus). The message is sent from
// a worker thread, so the caller never waits for the bus or the service; with
// no session bus or no notification service nothing is shown and nothing
// fails. Notifications go out in the order of the calls. The texts are shown
// as they are: callers never pass a secret.
void notifyDesktop(const QString &summary, const QString &body);

// Sends later notifications to the bus at this address instead of the
// session bus (an empty address: the session bus again). For tests, which run
// a private bus.
void setNotificationBusAddress(const QString &address);
