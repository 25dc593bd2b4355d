// SPDX-License-Identifier: MIT
// The real client on a virtual X display (where Qt's accessibility bridge
// runs) shows its window within a second whatever the session and
// accessibility buses do: absent, taking connections (on a Unix socket or
// TCP) and never answering, taking the handshake and never answering a call,
// or answering on the session bus while the accessibility service or its bus
// never answers; and with no session bus address, whatever the bus in the
// runtime folder does. A plain Qt program started on the same bus is measured
// beside it.
#include "support/notificationserver.h"
#include "support/virtualdisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// Takes connections on a Unix socket and never answers a call: with
// takesHandshake it says OK to the authentication, otherwise nothing at all.
class StuckBus : public QObject
{
public:
    StuckBus(const QString &path, bool takesHandshake) : takesHandshake(takesHandshake)
    {
        QLocalServer::removeServer(path);
        server.listen(path);
        connect(&server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                    const QByteArray bytes = socket->readAll();
                    if (this->takesHandshake && bytes.contains("AUTH "))
                        socket->write("OK 0123456789abcdef0123456789abcdef\r\n");
                    if (this->takesHandshake && bytes.contains("NEGOTIATE_UNIX_FD"))
                        socket->write("AGREE_UNIX_FD\r\n");
                });
            }
        });
    }
    bool listening() const { return server.isListening(); }
    QString address() const { return QStringLiteral("unix:path=") + server.fullServerName(); }
    int connections = 0;

private:
    QLocalServer server;
    bool takesHandshake;
};

// The accessibility bus service (org.a11y.Bus) as at-spi-bus-launcher offers
// it: its status properties and the address of its bus; or a hung one that
// takes every call and never answers.
class AccessibilityService : public QDBusVirtualObject
{
public:
    QString busAddress;
    // A screen reader is on: Qt's bridge then asks for the bus and connects.
    bool screenReader = true;
    bool answers = true;
    int calls = 0;

    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        if (!answers)
            return true; // taken, never answered
        if (message.member() == QLatin1String("GetAddress"))
            return connection.send(message.createReply(busAddress));
        if (message.member() == QLatin1String("Get"))
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(screenReader))));
        return false;
    }
};

// Takes TCP connections on loopback and never answers.
class StuckTcpBus : public QObject
{
public:
    StuckTcpBus()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                socket->setParent(this);
                ++connections;
            }
        });
    }
    bool listening() const { return server.isListening(); }
    QString address() const { return QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(server.serverPort()); }
    int connections = 0;

private:
    QTcpServer server;
};

} // namespace

class StuckBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowShowsWithinASecond_data();
    void windowShowsWithinASecond();

private:
    // Starts the program with the window driver and returns the milliseconds
    // until it says its window is shown, or -1 when it did not within limitMs.
    // alive tells whether it then still answered the driver's next command.
    qint64 msUntilShown(const QString &program, const QProcessEnvironment &environment, int limitMs,
                        QByteArray *errors = nullptr, bool *alive = nullptr);
    // An empty sessionAddress leaves DBUS_SESSION_BUS_ADDRESS unset.
    QProcessEnvironment environmentFor(const QString &sessionAddress, const QString &accessibilityAddress) const;

    QTemporaryDir scratch;
    QProcess xvfb;
    QString display;
    qint64 referenceMs = -1;
};

void StuckBusTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/bin/Xvfb")), "Xvfb is missing (Debian package xvfb)");
    QVERIFY(scratch.isValid());
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("runtime")));
    QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")), QFileDevice::Permissions(0x7700));
    display = startVirtualDisplay(xvfb);
    QVERIFY2(!display.isEmpty(), qPrintable(xvfb.errorString()));

    // The machine's pace today: the client on a bus that is not there, which
    // Qt gives up at once. Twice, so the first run warms the file cache.
    const QProcessEnvironment absent =
        environmentFor(QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("no-bus")), QString());
    msUntilShown(QStringLiteral(SKIRMISH_CLIENT), absent, 30000);
    referenceMs = msUntilShown(QStringLiteral(SKIRMISH_CLIENT), absent, 30000);
    QVERIFY(referenceMs > 0);
    qInfo("client on an absent bus: shown after %lld ms", referenceMs);
}

void StuckBusTest::cleanupTestCase()
{
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(10000);
    }
}

QProcessEnvironment StuckBusTest::environmentFor(const QString &sessionAddress,
                                                 const QString &accessibilityAddress) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
    if (sessionAddress.isEmpty())
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    else
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!accessibilityAddress.isEmpty())
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), accessibilityAddress);
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                       QFileInfo(QStringLiteral(SKIRMISH_WINDOW_DRIVER)).absolutePath() + QStringLiteral("/.."));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("skirmishwindowdriver"));
    return environment;
}

qint64 StuckBusTest::msUntilShown(const QString &program, const QProcessEnvironment &environment, int limitMs,
                                  QByteArray *errors, bool *alive)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(scratch.path());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return -1;
    // The test's event loop runs meanwhile: the stuck buses live in it.
    const bool shown = QTest::qWaitFor([&] { return process.readAllStandardOutput().contains("shown"); }, limitMs);
    const qint64 elapsed = clock.elapsed();
    // Work queued for after the first paint (the bridge's own bus calls) must
    // not freeze the window either.
    if (alive) {
        process.write("size\n");
        *alive = shown && QTest::qWaitFor([&] { return process.readAllStandardOutput().contains("size "); }, 3000);
    }
    process.kill();
    process.waitForFinished(10000);
    if (errors)
        *errors = process.readAllStandardError();
    return shown ? elapsed : -1;
}

void StuckBusTest::windowShowsWithinASecond_data()
{
    // absent, silent, tcp-silent, handshake, answering or unset-runtime-silent
    // (no address set, the bus in the runtime folder silent)
    QTest::addColumn<QString>("session");
    // none, service-hung, bus-silent, variable-silent or variable-tcp-silent
    QTest::addColumn<QString>("accessibility");
    QTest::newRow("session bus absent") << "absent"
                                        << "none";
    QTest::newRow("session bus takes connections, says nothing") << "silent"
                                                                 << "none";
    QTest::newRow("session bus on TCP takes connections, says nothing") << "tcp-silent"
                                                                        << "none";
    QTest::newRow("no session bus address, the runtime folder's bus says nothing") << "unset-runtime-silent"
                                                                                   << "none";
    QTest::newRow("session bus takes the handshake, answers no call") << "handshake"
                                                                      << "none";
    QTest::newRow("accessibility service never answers") << "answering"
                                                         << "service-hung";
    QTest::newRow("accessibility bus says nothing") << "answering"
                                                    << "bus-silent";
    QTest::newRow("AT_SPI_BUS_ADDRESS says nothing") << "answering"
                                                     << "variable-silent";
    QTest::newRow("AT_SPI_BUS_ADDRESS on TCP says nothing") << "answering"
                                                            << "variable-tcp-silent";
}

void StuckBusTest::windowShowsWithinASecond()
{
    QFETCH(QString, session);
    QFETCH(QString, accessibility);

    StuckBus silent(scratch.filePath(QStringLiteral("silent-bus")), false);
    StuckBus handshake(scratch.filePath(QStringLiteral("handshake-bus")), true);
    StuckTcpBus silentTcp;
    QVERIFY(silent.listening() && handshake.listening() && silentTcp.listening());
    // The runtime folder's bus, where libdbus looks when no address is set.
    std::optional<StuckBus> runtimeBus;
    NotificationServer realBus;
    AccessibilityService service;
    QString connectionName;
    auto disconnect = qScopeGuard([&] {
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    });

    QString sessionAddress = QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("no-bus"));
    if (session == QLatin1String("silent"))
        sessionAddress = silent.address();
    else if (session == QLatin1String("tcp-silent"))
        sessionAddress = silentTcp.address();
    else if (session == QLatin1String("unset-runtime-silent")) {
        runtimeBus.emplace(scratch.filePath(QStringLiteral("runtime/bus")), false);
        QVERIFY(runtimeBus->listening());
        sessionAddress.clear();
    } else if (session == QLatin1String("handshake"))
        sessionAddress = handshake.address();
    else if (session == QLatin1String("answering")) {
        QVERIFY2(realBus.startBus(), qPrintable(realBus.failure));
        sessionAddress = realBus.address();
    }
    QString accessibilityAddress;
    if (accessibility == QLatin1String("variable-silent")) {
        accessibilityAddress = silent.address();
    } else if (accessibility == QLatin1String("variable-tcp-silent")) {
        accessibilityAddress = silentTcp.address();
    } else if (accessibility != QLatin1String("none")) {
        connectionName = QStringLiteral("accessibility-service");
        QDBusConnection bus = QDBusConnection::connectToBus(sessionAddress, connectionName);
        QVERIFY(bus.isConnected());
        service.answers = accessibility != QLatin1String("service-hung");
        service.busAddress = silent.address();
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &service));
        QVERIFY(bus.registerService(QStringLiteral("org.a11y.Bus")));
    }
    const QProcessEnvironment environment = environmentFor(sessionAddress, accessibilityAddress);

    QByteArray errors;
    bool alive = false;
    const qint64 shownMs = msUntilShown(QStringLiteral(SKIRMISH_CLIENT), environment, 20000, &errors, &alive);
    const qint64 plainMs = msUntilShown(QStringLiteral(SKIRMISH_PLAIN_PROGRAM), environment, 3000);
    qInfo("client shown after %lld ms; the plain Qt program %s", shownMs,
          plainMs < 0 ? "not within 3 s" : qPrintable(QStringLiteral("after %1 ms").arg(plainMs)));
    QVERIFY2(shownMs > 0, errors.constData());
    // Within a second; on a machine slowed by other work, within the start
    // it manages on an absent bus and the buses' deadline with room to spare.
    QVERIFY2(shownMs <= qMax<qint64>(1000, referenceMs + 600), errors.constData());
    QVERIFY2(alive, "the window stopped answering after it was shown");
    // The stuck party really was asked.
    if (session == QLatin1String("silent") || accessibility == QLatin1String("bus-silent")
        || accessibility == QLatin1String("variable-silent"))
        QVERIFY(silent.connections > 0);
    if (session == QLatin1String("handshake"))
        QVERIFY(handshake.connections > 0);
    if (session == QLatin1String("tcp-silent") || accessibility == QLatin1String("variable-tcp-silent"))
        QVERIFY(silentTcp.connections > 0);
    if (runtimeBus)
        QVERIFY(runtimeBus->connections > 0);
    if (accessibility == QLatin1String("service-hung"))
        QVERIFY(service.calls > 0);
    const bool stuck = (session != QLatin1String("absent") && session != QLatin1String("answering"))
        || accessibility != QLatin1String("none");
    QCOMPARE(errors.contains("Started without a bus that did not answer:"), stuck);
}

QTEST_GUILESS_MAIN(StuckBusTest)
#include "tst_stuckbus.moc"
