// SPDX-License-Identifier: MIT
// The start's own look at the buses: which bus it asks, which addresses it
// leaves to libdbus, what a failure says of a bus, and the check against a
// real bus, silent sockets (Unix and TCP), a full queue and no socket.
#include "base/busprobe.h"
#include "support/notificationserver.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Checks the bus probe with tables of rows. Three of the tests compare what a function returns for
// given values: the session bus address, whether an address is probed, and the state that an error
// stands for. The last one builds the situation each row names, from sockets in a scratch folder
// or a bus of its own, then runs checkStartBuses and compares the states, the detail text and the
// time taken. The metatype declaration lets BusState stand in the columns of those tables.
Q_DECLARE_METATYPE(BusState)

namespace {

// A Unix socket that takes connections (the kernel queues them) and never
// answers; with a full queue it takes none at all.
class SilentSocket
{
public:
    // listening becomes true only when every step worked, so a test must check it before it relies
    // on the socket.
    explicit SilentSocket(const QByteArray &path, bool fullQueue = false)
    {
        // SOCK_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy
        // would hold the socket open after the destructor.
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        const auto *name = reinterpret_cast<sockaddr *>(&address);
        listening = fd >= 0 && ::bind(fd, name, sizeof address) == 0 && ::listen(fd, fullQueue ? 0 : 16) == 0;
        if (listening && fullQueue) {
            // A queue of length 0 holds one connection that is never taken.
            filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // A Unix connect with room in the queue completes at once even when nonblocking, so
            // only 0 counts as success here.
            listening = filler >= 0 && ::connect(filler, name, sizeof address) == 0;
        }
    }
    ~SilentSocket()
    {
        // A descriptor still at -1 was never opened and is passed over.
        for (int socket : {fd, filler}) {
            if (socket >= 0)
                ::close(socket);
        }
    }
    bool listening = false;

private:
    int fd = -1;
    int filler = -1;
};

// A TCP port on loopback that takes connections and never answers; or, not
// listening, refuses them; or, its queue full, leaves a connect waiting (the
// kernel drops the connection's first packet and the client sends it again).
class SilentTcpPort
{
public:
    enum Kind { Silent, Refusing, FullQueue };
    // ready becomes true only when the port is set up as kind asks; address() is of use only after
    // that.
    explicit SilentTcpPort(Kind kind)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto *name = reinterpret_cast<sockaddr *>(&address);
        // The port in the zeroed address is 0, so the kernel picks one and getsockname writes it
        // back into address, where the fillers below find it through name. A refusing port is
        // bound but never listens, which also keeps other programs from taking it.
        ready = fd >= 0 && ::bind(fd, name, size) == 0
            && (kind == Refusing || ::listen(fd, kind == FullQueue ? 0 : 16) == 0)
            && ::getsockname(fd, name, &size) == 0;
        port = ntohs(address.sin_port);
        // A queue of length 0 holds one connection; those after it wait.
        for (int i = 0; ready && kind == FullQueue && i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // Appended before the check, so the destructor also closes the fillers of a set-up
            // that failed halfway.
            fillers.append(filler);
            // Unlike on a Unix socket, a nonblocking TCP connect may still be under way when it
            // returns, so EINPROGRESS is no failure.
            ready = filler >= 0 && (::connect(filler, name, size) == 0 || errno == EINPROGRESS);
        }
    }
    ~SilentTcpPort()
    {
        for (int socket : fillers + QList<int>{fd}) {
            if (socket >= 0)
                ::close(socket);
        }
    }
    QByteArray address() const { return "tcp:host=127.0.0.1,port=" + QByteArray::number(port); }
    bool ready = false;

private:
    int fd = -1;
    QList<int> fillers;
    quint16 port = 0;
};

// The accessibility bus service, hung: it owns its name and takes every call
// without answering (the test's thread is inside the probe meanwhile).
class HungAccessibilityService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return QString(); }
    // true tells Qt that the message is dealt with, so it sends no reply of its own; with false
    // the caller would get an error at once instead of silence.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds.
class BusProbeTest : public QObject
{
    Q_OBJECT

private slots:
    void sessionBusIsTheOneLibdbusTakes_data();
    void sessionBusIsTheOneLibdbusTakes();
    void addressesProbed_data();
    void addressesProbed();
    void failureTellsTheState_data();
    void failureTellsTheState();
    void checkTellsWhatTheBusDid_data();
    void checkTellsWhatTheBusDid();
};

void BusProbeTest::sessionBusIsTheOneLibdbusTakes_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QByteArray>("runtimeDir");
    QTest::addColumn<QByteArray>("address");

    QTest::newRow("set") << QByteArray("unix:path=/a") << QByteArray() << QByteArray("unix:path=/a");
    // The address that is set wins; the runtime folder counts only when there is none.
    QTest::newRow("set, beside a runtime folder")
        << QByteArray("tcp:host=127.0.0.1,port=5") << QByteArray("/run/user/7")
        << QByteArray("tcp:host=127.0.0.1,port=5");
    QTest::newRow("unset: the runtime folder's bus")
        << QByteArray() << QByteArray("/run/user/7") << QByteArray("unix:path=/run/user/7/bus");
    // Commas, semicolons and equals signs have a meaning in a D-Bus address, so such bytes of the
    // folder's name must be escaped: a space becomes %20, the percent sign itself %25, and the two
    // UTF-8 bytes of the last letter %c3%a9. The slashes stay as they are.
    QTest::newRow("unset, a runtime folder of other bytes")
        << QByteArray() << QByteArray("/tmp/a b,c;d=%\xc3\xa9")
        << QByteArray("unix:path=/tmp/a%20b%2cc%3bd%3d%25%c3%a9/bus");
    // With nothing to go by, the result is an empty address, which addressesProbed expects not to
    // be probed.
    QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray();
}

void BusProbeTest::sessionBusIsTheOneLibdbusTakes()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, runtimeDir);
    QFETCH(QByteArray, address);
    StartBusEnvironment environment;
    environment.sessionAddress = variable;
    environment.runtimeDir = runtimeDir;
    QCOMPARE(sessionBusAddress(environment), address);
}

void BusProbeTest::addressesProbed_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("probed");

    QTest::newRow("path") << QByteArray("unix:path=/run/user/1000/bus") << true;
    QTest::newRow("abstract with guid") << QByteArray("unix:abstract=/tmp/dbus-AbC,guid=0123abcd") << true;
    QTest::newRow("tcp") << QByteArray("tcp:host=localhost,port=1") << true;
    // An address may list several alternatives parted by semicolons; the empty piece after the
    // last one does not count against it.
    QTest::newRow("two, and a trailing ;") << QByteArray("unix:path=/a;tcp:host=h,port=1;") << true;
    QTest::newRow("runs a program") << QByteArray("unixexec:path=/bin/true") << false;
    // One alternative that is not probed is enough to leave the whole address to libdbus, though
    // the first alone would be probed.
    QTest::newRow("one part left to libdbus") << QByteArray("unix:path=/a;autolaunch:") << false;
    QTest::newRow("nonce-tcp") << QByteArray("nonce-tcp:host=h,port=1,noncefile=/n") << false;
    QTest::newRow("disabled") << QByteArray("disabled:") << false;
    QTest::newRow("a name without transport") << QByteArray("unix") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void BusProbeTest::addressesProbed()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, probed);
    QCOMPARE(probedBusAddress(address), probed);
}

void BusProbeTest::failureTellsTheState_data()
{
    // Errors are negated errno values, as in -ETIMEDOUT.
    QTest::addColumn<int>("error");
    QTest::addColumn<BusState>("state");

    // Stuck is for a bus that is there but does not respond, as with this row and the next; the
    // rows after them expect Absent, since the attempt ended with a definite refusal or error.
    QTest::newRow("a full queue") << -EAGAIN << BusState::Stuck;
    QTest::newRow("no answer in time") << -ETIMEDOUT << BusState::Stuck;
    QTest::newRow("refused") << -ECONNREFUSED << BusState::Absent;
    QTest::newRow("no such socket") << -ENOENT << BusState::Absent;
    QTest::newRow("hung up") << -ECONNRESET << BusState::Absent;
    QTest::newRow("handshake refused") << -EPERM << BusState::Absent;
    QTest::newRow("broken address") << -EINVAL << BusState::Absent;
}

void BusProbeTest::failureTellsTheState()
{
    QFETCH(int, error);
    QFETCH(BusState, state);
    QCOMPARE(busStateAfterFailure(error), state);
}

void BusProbeTest::checkTellsWhatTheBusDid_data()
{
    // The name picks the set-up in the test below, partly by its beginning and its end:
    // "real+silent" is a real bus with a silent accessibility address.
    QTest::addColumn<QString>("bus");
    QTest::addColumn<BusState>("session");
    QTest::addColumn<BusState>("accessibility");
    QTest::addColumn<QString>("detail"); // what was not answered
    // The check gets 400 ms. Rows that must wait it out expect at least 390, which leaves a little
    // room for timer rounding; rows decided at once expect at most 100.
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");

    QTest::newRow("no socket") << "absent" << BusState::Absent << BusState::Unprobed << QString() << 0 << 100;
    QTest::newRow("silent socket") << "silent" << BusState::Stuck << BusState::Unprobed << "the session bus" << 390
                                   << 1000;
    // A full Unix queue turns a nonblocking connect away immediately with EAGAIN, so this row has
    // no waiting time, while the full TCP queue below uses up the deadline.
    QTest::newRow("a queue that takes no connection")
        << "full" << BusState::Stuck << BusState::Unprobed << "the session bus" << 0 << 100;
    QTest::newRow("silent TCP port") << "tcp-silent" << BusState::Stuck << BusState::Unprobed << "the session bus"
                                     << 390 << 1000;
    QTest::newRow("a TCP connect that never completes")
        << "tcp-full" << BusState::Stuck << BusState::Unprobed << "the session bus" << 390 << 1000;
    QTest::newRow("TCP port refused") << "tcp-refused" << BusState::Absent << BusState::Unprobed << QString() << 0
                                      << 100;
    QTest::newRow("unset, a silent socket in the runtime folder")
        << "runtime-silent" << BusState::Stuck << BusState::Unprobed << "the session bus" << 390 << 1000;
    QTest::newRow("unset, no bus in the runtime folder")
        << "runtime-absent" << BusState::Absent << BusState::Unprobed << QString() << 0 << 100;
    QTest::newRow("unset, no runtime folder")
        << "nothing" << BusState::Unprobed << BusState::Unprobed << QString() << 0 << 100;
    QTest::newRow("an address that runs a program")
        << "unixexec" << BusState::Unprobed << BusState::Unprobed << QString() << 0 << 100;
    // Talking to a real bus takes a few round trips, hence the wider limit of 300 ms.
    QTest::newRow("a real bus without accessibility service")
        << "real" << BusState::Answering << BusState::Absent << QString() << 0 << 300;
    QTest::newRow("a real bus, accessibility service hung")
        << "real+hung" << BusState::Answering << BusState::Stuck << "the accessibility bus service" << 390 << 1000;
    QTest::newRow("a real bus, silent AT_SPI_BUS_ADDRESS")
        << "real+silent" << BusState::Answering << BusState::Stuck << "the accessibility bus" << 390 << 1000;
    // Both buses are stuck here, yet the detail names the session bus alone.
    QTest::newRow("silent socket, silent AT_SPI_BUS_ADDRESS")
        << "silent+silent" << BusState::Stuck << BusState::Stuck << "the session bus" << 390 << 1000;
}

void BusProbeTest::checkTellsWhatTheBusDid()
{
    QFETCH(QString, bus);
    QFETCH(BusState, session);
    QFETCH(BusState, accessibility);
    QFETCH(QString, detail);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);

    // Declared first and so destroyed last: the folder goes only after the sockets in it are
    // closed.
    QTemporaryDir scratch;
    const QByteArray silentPath = QFile::encodeName(scratch.filePath(QStringLiteral("silent")));
    SilentSocket silent(silentPath);
    QVERIFY(silent.listening);
    NotificationServer realBus;
    HungAccessibilityService hungService;
    const QString serviceConnection = QStringLiteral("accessibility-service");
    // Qt keeps named connections for the whole process, so an early return from a QVERIFY must
    // drop this one too. Standing after realBus and hungService, the guard runs while both still
    // exist.
    auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(serviceConnection); });
    // These are built in place and only for the rows that need them; a copy would close the same
    // descriptors twice.
    std::optional<SilentSocket> other;
    std::optional<SilentTcpPort> port;
    StartBusEnvironment environment;
    // By default the runtime folder exists but holds no bus, so a row that sets a session address
    // gets its result from that address.
    environment.runtimeDir = QFile::encodeName(scratch.path());
    const QByteArray marker = QFile::encodeName(scratch.filePath(QStringLiteral("ran")));
    if (bus == QLatin1String("absent")) {
        environment.sessionAddress = "unix:path=" + QFile::encodeName(scratch.filePath(QStringLiteral("none")));
    } else if (bus.startsWith(QLatin1String("silent"))) {
        environment.sessionAddress = "unix:path=" + silentPath;
    } else if (bus == QLatin1String("full")) {
        const QByteArray path = QFile::encodeName(scratch.filePath(QStringLiteral("full")));
        other.emplace(path, true);
        QVERIFY(other->listening);
        environment.sessionAddress = "unix:path=" + path;
    } else if (bus.startsWith(QLatin1String("tcp-"))) {
        port.emplace(bus == QLatin1String("tcp-silent")     ? SilentTcpPort::Silent
                         : bus == QLatin1String("tcp-full") ? SilentTcpPort::FullQueue
                                                            : SilentTcpPort::Refusing);
        QVERIFY(port->ready);
        environment.sessionAddress = port->address();
    } else if (bus.startsWith(QLatin1String("runtime-"))) {
        // A subfolder of its own, where a socket must be called "bus" to be found. For
        // "runtime-absent" it stays empty.
        environment.runtimeDir = QFile::encodeName(scratch.filePath(QStringLiteral("runtime")));
        QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("runtime")));
        if (bus == QLatin1String("runtime-silent")) {
            other.emplace(environment.runtimeDir + "/bus");
            QVERIFY(other->listening);
        }
    } else if (bus == QLatin1String("nothing")) {
        environment.runtimeDir.clear();
    } else if (bus == QLatin1String("unixexec")) {
        // If this address were ever run, touch would create the marker file, which the last check
        // of this test looks for.
        environment.sessionAddress = "unixexec:path=/usr/bin/touch,argv0=touch,argv1=" + marker;
    } else {
        QVERIFY2(realBus.startBus(), qPrintable(realBus.failure));
        environment.sessionAddress = realBus.address().toUtf8();
    }
    if (bus == QLatin1String("real+hung")) {
        QDBusConnection connection = QDBusConnection::connectToBus(realBus.address(), serviceConnection);
        QVERIFY(connection.isConnected());
        // The object is registered before the name, so whoever sees the name owned already reaches
        // the hung service.
        QVERIFY(connection.registerVirtualObject(QStringLiteral("/org/a11y/bus"), &hungService));
        QVERIFY(connection.registerService(QStringLiteral("org.a11y.Bus")));
    }
    // The plus sign matters: "tcp-silent" and "runtime-silent" end in "silent" too but leave this
    // address unset.
    if (bus.endsWith(QLatin1String("+silent")))
        environment.accessibilityAddress = "unix:path=" + silentPath;

    // Started after the set-up, so the time to launch a real bus does not count.
    QElapsedTimer clock;
    clock.start();
    const StartBusCheck check = checkStartBuses(environment, 400);
    const qint64 took = clock.elapsed();
    qInfo("checked in %lld ms", took);
    QCOMPARE(check.session, session);
    QCOMPARE(check.accessibility, accessibility);
    // A detail such as "the session bus" must come back as "the session bus did not answer within
    // 400 ms"; where nothing was left unanswered the text must be empty.
    if (detail.isEmpty())
        QCOMPARE(check.detail, QString());
    else
        QCOMPARE(check.detail, detail + QStringLiteral(" did not answer within 400 ms"));
    // The deadline holds for both buses together; a silent one takes all of it.
    QVERIFY2(took >= atLeastMs && took <= atMostMs, qPrintable(QString::number(took)));
    // A program named by the address is left for libdbus to run.
    QVERIFY(!QFile::exists(QFile::decodeName(marker)));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(BusProbeTest)
#include "tst_busprobe.moc"
