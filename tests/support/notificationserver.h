// SPDX-License-Identifier: MIT
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// One notification as the desktop's notification service received it.
struct ReceivedNotification
{
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
    uint id = 0; // the id the service gave the bubble
};

// A private D-Bus session bus (dbus-daemon with a configuration of its own,
// nothing activatable on it) and, when asked, a notification service on it that
// records what it receives. Tests point the client's notifications here with
// setNotificationBusAddress(address()).
class NotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationServer(QObject *parent = nullptr);
    ~NotificationServer() override;

    // Lets clients run as other users connect to the bus (set before startBus).
    bool everyUser = false;

    // Starts the bus; false (with the reason in failure) when it cannot.
    bool startBus();
    QString address() const;

    // Every notification the client's notifier has sent so far, markers left
    // out, once a marker sent after them has arrived (they go out in order).
    // The markers are of kind Other: tests that use this send every
    // notification as it comes (notifierTiming().minimumIntervalMs = 0).
    // When the marker never arrives, the one entry says so.
    QList<ReceivedNotification> sentSoFar();
    QStringList summariesSentSoFar();

    // Takes or gives up the name org.freedesktop.Notifications on the bus.
    bool serve();
    void stopServing();
    // The service restarts: the name goes to a new connection (a new owner),
    // whose ids start from 1 again; what it received so far is kept.
    bool restartService();

    // Does what a notification service does when the user presses an action
    // of the bubble id (the key "default": a click on the bubble): emits
    // ActivationToken (when a token is given) and ActionInvoked on the bus.
    bool invokeAction(uint id, const QString &key, const QString &activationToken = QString());
    // The id of the last bubble whose summary is summary; 0 when none.
    uint lastIdOf(const QString &summary) const;
    // Closes the bubble id as the user or the service does (reason 1: it
    // expired, 2: the user dismissed it): emits NotificationClosed.
    bool closeBubble(uint id, uint reason = 2);

    // How the service answers calls: at once, after slowAnswerMs, or never
    // (a hung service: the caller waits for its own timeout).
    enum class Answering { AtOnce, Slowly, Never };
    Answering answering = Answering::AtOnce;
    int slowAnswerMs = 500;

    QStringList capabilities{QStringLiteral("body")};
    int calls = 0; // every call of the interface, answered or not
    QList<ReceivedNotification> received;
    QList<uint> closeCalls; // the ids of CloseNotification calls, in order
    QString failure;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    // Answers the call being handled as answering says; false when that is not at once.
    bool answerLater(const QVariant &answer);

    QTemporaryDir directory;
    QProcess daemon;
    QString busAddress;
    QString connectionName;
    QDBusConnection bus() const;
    bool registered = false;
    uint lastId = 0;
};
