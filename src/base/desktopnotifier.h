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

// The cause of the kind's notice ended: what of it waits is void, and its
// bubble, while it shows this kind, is closed (CloseNotification).
void withdrawDesktopNotification(NotificationKind kind);

// Ends the notifications at exit: whatever waits and needs the running program
// is abandoned (unless sendQueued: what was handed to the sender already
// still goes out), what stays true after it ("Posts lost") still goes, the
// bubbles whose kinds need the running program are closed, and the sender gets
// at most waitMs for all that. False when it is still busy then (a hung bus or
// service): the process must not wait for it.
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
// that the bubble offered, from the service's owner that showed it, while the
// bubble is up, comes back: a bubble closed, or a new owner of the service's
// name (whose ids start afresh), acts on nothing. The object lives as long as
// the process.
class NotificationActions : public QObject
{
    Q_OBJECT

public:
    static NotificationActions *instance();

    // The bubble id that the service's owner (its unique bus name) on the bus
    // of busGeneration gave now offers keys.
    void offered(int busGeneration, const QString &owner, uint id, const QStringList &keys);

signals:
    void invoked(const QString &key, const QString &activationToken);

public:
    // The freedesktop signals of the notification service, from the sender
    // (unique bus name) that sent them on the bus of busGeneration.
    void actionInvoked(int busGeneration, const QString &sender, uint id, const QString &key);
    void activationToken(int busGeneration, const QString &sender, uint id, const QString &token);
    void notificationClosed(int busGeneration, const QString &sender, uint id);
    // The bus's signal: the name org.freedesktop.Notifications changed owner.
    void ownerChanged(int busGeneration, const QString &oldOwner);

private:
    NotificationActions() = default;
    bool fromOwner(int busGeneration, const QString &sender) const;
    void forgetAll();
    int generation = -1;
    QString owner;
    QHash<uint, QStringList> offeredKeys;
    QHash<uint, QString> tokens;
};
