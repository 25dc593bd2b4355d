#pragma once

#include <QDBusConnection>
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
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A private D-Bus session bus (dbus-daemon with a configuration of its own,
// nothing activatable on it) and, when asked, a notification service on it that
// records what it receives. Tests point the client's notifications here with
// setNotificationBusAddress(address()).
class NotificationServer : public QObject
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

    // Takes or gives up the name org.freedesktop.Notifications on the bus.
    bool serve();
    void stopServing();

    QStringList capabilities{QStringLiteral("body")};
    QList<ReceivedNotification> received;
    QString failure;

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QTemporaryDir directory;
    QProcess daemon;
    QString busAddress;
    QString connectionName;
    bool registered = false;
};
