// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// Shows a notification through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), throttled by its kind.
// It is sent from a worker thread, so the caller never waits for the bus or
// the service; with no session bus or no notification service nothing is
// shown and nothing fails. Notifications go out in the order of the calls,
// but for those that wait for their kind's interval. Callers never pass a
// secret.
void notifyDesktop(const DesktopNotification &notification);
void notifyDesktop(NotificationKind kind, const QString &summary, const QString &body);

// Ends the notifications at exit: whatever waits is abandoned (unless
// sendQueued: what was handed to the sender already still goes out), and the
// sender gets at most waitMs to finish. False when it is still busy then (a
// hung bus or service): the process must not wait for it.
bool finishDesktopNotifications(int waitMs, bool sendQueued = false);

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

// Where the actions of the bubbles come back, on the application's thread:
// the key of the action pressed (defaultNotificationActionKey for a click on
// the bubble, or the key of one of the notification's own actions) and the
// activation token the service passed with it (empty when none). Only a key
// that the bubble offered, from the service that showed it, comes back. The
// object lives as long as the process.
class NotificationActions : public QObject
{
    Q_OBJECT

public:
    static NotificationActions *instance();

    // The bubble id of the service on the bus of busGeneration now offers keys.
    void offered(int busGeneration, uint id, const QStringList &keys);

signals:
    void invoked(const QString &key, const QString &activationToken);

private slots:
    // The freedesktop signals of the notification service.
    void onActionInvoked(uint id, const QString &key);
    void onActivationToken(uint id, const QString &token);

private:
    NotificationActions() = default;
    int generation = -1;
    QHash<uint, QStringList> offeredKeys;
    QHash<uint, QString> tokens;
};
