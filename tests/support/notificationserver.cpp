// SPDX-License-Identifier: MIT
#include "support/notificationserver.h"

#include "base/desktopnotifier.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace {

// A session bus of the test's own: it listens in the test's folder, lets every
// peer talk and own names, and activates no service. Peers of other users may
// connect when everyUser is set.
QByteArray busConfiguration(const QString &socketDirectory, bool everyUser)
{
    return QByteArrayLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir=")
        + socketDirectory.toUtf8()
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n")
        + (everyUser ? QByteArrayLiteral("    <allow user=\"*\"/>\n") : QByteArray())
        + QByteArrayLiteral("    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
}

// Counts connection names, not live servers. Qt keeps D-Bus connections by name for the whole
// process, so the constructor and restartService both draw a fresh number here rather than meet a
// connection of an earlier server.
int serverCount = 0;

} // namespace

NotificationServer::NotificationServer(QObject *parent)
    : QObject(parent),
      connectionName(QStringLiteral("test-notification-server-%1").arg(++serverCount))
{}

NotificationServer::~NotificationServer()
{
    // The name and the connection go while the daemon still runs; only then is the bus itself
    // stopped, politely first and by force after 5 s.
    stopServing();
    QDBusConnection::disconnectFromBus(connectionName);
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
}

bool NotificationServer::startBus()
{
    if (!directory.isValid()) {
        failure = QStringLiteral("no scratch folder");
        return false;
    }
    const QString configPath = directory.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(busConfiguration(directory.path(), everyUser)) < 0) {
        failure = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // Closing flushes the text to disk; the daemon reads the file as soon as it starts.
    config.close();
    // A QTemporaryDir belongs to its owner alone, so other users could not reach the socket inside
    // it. The flags are Qt's hexadecimal ones, not octal: 0x7755 is read, write and enter for the
    // owner, read and enter for group and others.
    if (everyUser)
        QFile::setPermissions(directory.path(), QFileDevice::Permissions(0x7755));

    daemon.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the bus stays the very process that QProcess watches and can terminate;
    // --print-address puts the address on standard output, where it is read below.
    daemon.setArguments(
        {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    // Error messages go to the test's own error output, which leaves the address alone on the
    // channel read here.
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start();
    if (!daemon.waitForStarted(10000)) {
        failure = QStringLiteral("dbus-daemon did not start (Debian package dbus): ") + daemon.errorString();
        return false;
    }
    const QDeadlineTimer deadline(30000);
    // Waits in steps of 500 ms for a whole line, so half an address is not taken. A daemon that
    // exits ends the wait early; the line read is then empty and is reported as a failure.
    while (!daemon.canReadLine() && !deadline.hasExpired() && daemon.state() == QProcess::Running)
        daemon.waitForReadyRead(500);
    busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    if (busAddress.isEmpty()) {
        failure = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    return true;
}

QString NotificationServer::address() const
{
    return busAddress;
}

bool NotificationServer::serve()
{
    // For a name already in use Qt returns the existing connection, so serve, stopServing, bus and
    // invokeAction all work on the same one until restartService changes the name.
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
    if (!bus.isConnected()) {
        failure = bus.lastError().message();
        return false;
    }
    // The object stays registered when only the service name is given up, and a second
    // registration on the same path would be refused. The flag lets serve run again after
    // stopServing and take just the name.
    if (!registered) {
        registered =
            bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots);
    }
    if (!registered || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        failure = QStringLiteral("cannot own org.freedesktop.Notifications: ") + bus.lastError().message();
        return false;
    }
    return true;
}

void NotificationServer::stopServing()
{
    // Without an address no bus was started, which is also how the destructor meets a server that
    // was never used.
    if (busAddress.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
    // Only the name goes. The connection and the object remain, so signals can still be sent and
    // serve can take the name back.
    if (bus.isConnected())
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

// Only emits the signal: the id is not checked against the bubbles received, and the record stays
// as it is. The result says whether the message was queued for sending, not whether a client saw
// it.
bool NotificationServer::closeBubble(uint id, uint reason)
{
    QDBusMessage closed = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationClosed"));
    closed << id << reason;
    return bus().send(closed);
}

bool NotificationServer::restartService()
{
    stopServing();
    QDBusConnection::disconnectFromBus(connectionName);
    connectionName = QStringLiteral("test-notification-server-%1").arg(++serverCount);
    // The object was registered on the connection just closed, so serve has to register it again
    // on the new one.
    registered = false;
    lastId = 0;
    return serve();
}

QDBusConnection NotificationServer::bus() const
{
    return QDBusConnection::connectToBus(busAddress, connectionName);
}

bool NotificationServer::invokeAction(uint id, const QString &key, const QString &activationToken)
{
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName);
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    const QString interface = QStringLiteral("org.freedesktop.Notifications");
    // The token goes out before the action, so a client has it in hand when ActionInvoked arrives.
    // If it cannot be sent, the action is not sent either.
    if (!activationToken.isEmpty()) {
        QDBusMessage token = QDBusMessage::createSignal(path, interface, QStringLiteral("ActivationToken"));
        token << id << activationToken;
        if (!bus.send(token))
            return false;
    }
    QDBusMessage invoked = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
    invoked << id << key;
    return bus.send(invoked);
}

uint NotificationServer::lastIdOf(const QString &summary) const
{
    // Searches from the newest entry back, so a summary used twice gives the later bubble. 0 is
    // free to mean none because Notify counts its ids from 1.
    for (auto it = received.crbegin(); it != received.crend(); ++it)
        if (it->summary == summary)
            return it->id;
    return 0;
}

// Must run inside a slot that D-Bus called, since the message and connection belong to that call.
// After setDelayedReply(true) QtDBus ignores the slot's return value, so the slots can return
// their value in every mode.
bool NotificationServer::answerLater(const QVariant &answer)
{
    if (answering == Answering::AtOnce)
        return false;
    setDelayedReply(true);
    if (answering == Answering::Slowly) {
        // The reply is built now because the call's context is gone once the slot returns; the
        // timer keeps copies of the connection and the reply. With Never no reply is made at all.
        const QDBusMessage reply = message().createReply(answer);
        QDBusConnection bus = connection();
        QTimer::singleShot(slowAnswerMs, this, [bus, reply]() mutable { bus.send(reply); });
    }
    return true;
}

QList<ReceivedNotification> NotificationServer::sentSoFar()
{
    static int markers = 0;
    // A number of its own for each call keeps a marker of an earlier call, still in received, from
    // ending this wait too soon.
    const QString marker = QStringLiteral("marker %1").arg(++markers);
    notifyDesktop(NotificationKind::Other, marker, QString());
    const auto markerIn = [&] {
        return std::any_of(received.cbegin(), received.cend(),
                           [&](const ReceivedNotification &notification) { return notification.summary == marker; });
    };
    // The wait runs the event loop, which is what lets Notify be called and fill received.
    if (!QTest::qWaitFor(markerIn, 30000)) {
        ReceivedNotification missing;
        missing.summary = QStringLiteral("(the marker never arrived)");
        return {missing};
    }
    QList<ReceivedNotification> sent;
    // Drops the markers of earlier calls as well as this one. A test's own summary must therefore
    // not begin with "marker ".
    for (const ReceivedNotification &notification : std::as_const(received))
        if (!notification.summary.startsWith(QLatin1String("marker ")))
            sent.append(notification);
    return sent;
}

QStringList NotificationServer::summariesSentSoFar()
{
    QStringList summaries;
    for (const ReceivedNotification &notification : sentSoFar())
        summaries.append(notification.summary);
    return summaries;
}

QStringList NotificationServer::GetCapabilities()
{
    ++calls;
    answerLater(capabilities);
    return capabilities;
}

// Replacing does not advance the counter: two new bubbles get 1 and 2, a call replacing 1 keeps 1,
// and the next new one gets 3.
uint NotificationServer::Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                                const QString &body, const QStringList &actions, const QVariantMap &hints,
                                int expireTimeout)
{
    ++calls;
    // A replaced bubble keeps its id; a new one gets the next.
    const uint id = replacesId != 0 ? replacesId : ++lastId;
    // Recorded before the answer is decided, so a call that is answered late or never still shows
    // up. The values follow the field order of ReceivedNotification.
    received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
    answerLater(id);
    return id;
}

void NotificationServer::CloseNotification(uint id)
{
    ++calls;
    closeCalls.append(id);
    // As a notification service does: the bubble closed by a call, reason 3.
    closeBubble(id, 3);
}

// QtDBus sends non-const reference parameters as further output values after the return value:
// name, vendor, version, specification version.
QString NotificationServer::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("skirmish tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("recorder");
}
