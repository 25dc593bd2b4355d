// SPDX-License-Identifier: MIT
// The start's own look at the buses: D-Bus addresses, messages written and
// read, and the check against a real bus, a silent socket and no socket.
#include "base/busprobe.h"
#include "support/notificationserver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(BusState)

namespace {

// A socket that takes connections (the kernel queues them) and never answers.
class SilentSocket
{
public:
    explicit SilentSocket(const QByteArray &path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        listening =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0;
    }
    ~SilentSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool listening = false;

private:
    int fd = -1;
};

// A reply as a bus writes it, in either byte order: header fields REPLY_SERIAL
// and SIGNATURE, then the body.
QByteArray reply(bool bigEndian, quint32 replySerial, const QByteArray &signature, const QByteArray &body)
{
    auto number = [bigEndian](quint32 value) {
        QByteArray raw(4, '\0');
        if (bigEndian)
            qToBigEndian(value, raw.data());
        else
            qToLittleEndian(value, raw.data());
        return raw;
    };
    QByteArray fields;
    fields += QByteArray("\x05\x01u\0", 4) + number(replySerial);
    fields += QByteArray("\x08\x01g\0", 4) + char(signature.size()) + signature + '\0';
    QByteArray message = QByteArray(bigEndian ? "B" : "l") + '\x02' + '\0' + '\x01' + number(quint32(body.size()))
        + number(7) + number(quint32(fields.size())) + fields;
    while (message.size() % 8)
        message += '\0';
    return message + body;
}

} // namespace

class BusProbeTest : public QObject
{
    Q_OBJECT

private slots:
    void addressesName_data();
    void addressesName();
    void methodCallReadsBack();
    void repliesAreRead_data();
    void repliesAreRead();
    void brokenBytesAreNoMessage();
    void checkTellsWhatTheBusDid_data();
    void checkTellsWhatTheBusDid();
};

void BusProbeTest::addressesName_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("probed");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QList<bool>>("abstract");

    QTest::newRow("path") << QByteArray("unix:path=/run/user/1000/bus") << true << QByteArrayList{"/run/user/1000/bus"}
                          << QList<bool>{false};
    QTest::newRow("abstract with guid") << QByteArray("unix:abstract=/tmp/dbus-AbC,guid=0123abcd") << true
                                        << QByteArrayList{"/tmp/dbus-AbC"} << QList<bool>{true};
    QTest::newRow("escaped") << QByteArray("unix:path=/tmp/a%20b%2cc") << true << QByteArrayList{"/tmp/a b,c"}
                             << QList<bool>{false};
    QTest::newRow("runtime") << QByteArray("unix:runtime=yes") << true << QByteArrayList{"/run/user/7/bus"}
                             << QList<bool>{false};
    QTest::newRow("two, in order") << QByteArray("unix:path=/a;unix:abstract=b;") << true << QByteArrayList{"/a", "b"}
                                   << QList<bool>{false, true};
    QTest::newRow("tcp is left to libdbus")
        << QByteArray("tcp:host=localhost,port=1") << false << QByteArrayList{} << QList<bool>{};
    QTest::newRow("one part left to libdbus")
        << QByteArray("unix:path=/a;autolaunch:") << false << QByteArrayList{} << QList<bool>{};
    QTest::newRow("listening address") << QByteArray("unix:tmpdir=/tmp") << false << QByteArrayList{} << QList<bool>{};
    QTest::newRow("broken escape") << QByteArray("unix:path=/a%2") << false << QByteArrayList{} << QList<bool>{};
    QTest::newRow("disabled") << QByteArray("disabled:") << false << QByteArrayList{} << QList<bool>{};
    QTest::newRow("empty") << QByteArray() << false << QByteArrayList{} << QList<bool>{};
}

void BusProbeTest::addressesName()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, probed);
    QFETCH(QByteArrayList, names);
    QFETCH(QList<bool>, abstract);

    const std::optional<QList<BusSocket>> sockets = busSockets(address, "/run/user/7");
    QCOMPARE(sockets.has_value(), probed);
    if (!sockets)
        return;
    QByteArrayList gotNames;
    QList<bool> gotAbstract;
    for (const BusSocket &socket : *sockets) {
        gotNames << socket.name;
        gotAbstract << socket.abstract;
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotAbstract, abstract);
}

void BusProbeTest::methodCallReadsBack()
{
    const QByteArray call = busMethodCall(3, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                          {"org.a11y.Status", "IsEnabled"});
    QCOMPARE(call.left(4), QByteArray("l\x01\0\x01", 4));
    QCOMPARE(qFromLittleEndian<quint32>(call.constData() + 8), 3u);
    BusMessage message;
    QCOMPARE(takeBusMessage(call + "next", &message), call.size());
    QCOMPARE(message.type, quint8(BusMessage::MethodCall));
    QCOMPARE(message.signature, QByteArray("ss"));
    // Two strings: each a length, its bytes and a nul, the second 4-aligned.
    QCOMPARE(message.body, QByteArray("\x0f\0\0\0org.a11y.Status\0\x09\0\0\0IsEnabled\0", 34));
    // Without arguments there is no body and no signature.
    const QByteArray hello = busMethodCall(1, "a.b", "/", "a.b", "Hello");
    QCOMPARE(takeBusMessage(hello, &message), hello.size());
    QCOMPARE(message.body, QByteArray());
    QCOMPARE(message.signature, QByteArray());
}

void BusProbeTest::repliesAreRead_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("boolean"); // -1: not a boolean
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("boolean") << false << QByteArray("b") << QByteArray("\x01\0\0\0", 4) << 1 << QByteArray();
    QTest::newRow("boolean, big-endian") << true << QByteArray("b") << QByteArray("\0\0\0\0", 4) << 0 << QByteArray();
    QTest::newRow("variant boolean") << false << QByteArray("v")
                                     << QByteArray("\x01"
                                                   "b\0\0\x01\0\0\0",
                                                   8)
                                     << 1 << QByteArray();
    QTest::newRow("string") << false << QByteArray("s") << QByteArray("\x0b\0\0\0unix:path=/\0", 16) << -1
                            << QByteArray("unix:path=/");
    QTest::newRow("string, big-endian") << true << QByteArray("s") << QByteArray("\0\0\0\x01x\0", 6) << -1
                                        << QByteArray("x");
    QTest::newRow("string cut short") << false << QByteArray("s") << QByteArray("\x0b\0\0\0unix\0", 9) << -1
                                      << QByteArray();
    QTest::newRow("other type") << false << QByteArray("i") << QByteArray("\x01\0\0\0", 4) << -1 << QByteArray();
}

void BusProbeTest::repliesAreRead()
{
    QFETCH(bool, bigEndian);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, body);
    QFETCH(int, boolean);
    QFETCH(QByteArray, text);

    const QByteArray bytes = reply(bigEndian, 42, signature, body);
    BusMessage message;
    QCOMPARE(takeBusMessage(bytes.chopped(1), &message), qsizetype(0)); // not all there yet
    QCOMPARE(takeBusMessage(bytes, &message), bytes.size());
    QCOMPARE(message.type, quint8(BusMessage::MethodReturn));
    QCOMPARE(message.replySerial, 42u);
    const std::optional<bool> gotBoolean = busReplyBool(message);
    QCOMPARE(gotBoolean.has_value() ? int(*gotBoolean) : -1, boolean);
    QCOMPARE(busReplyString(message).value_or(QByteArray()), text);
}

void BusProbeTest::brokenBytesAreNoMessage()
{
    BusMessage message;
    QCOMPARE(takeBusMessage("OK 0123\r\n", &message), qsizetype(0)); // fewer bytes than a header
    QCOMPARE(takeBusMessage("HTTP/1.1 400 Bad Request\r\n\r\n", &message), qsizetype(-1));
    // A header field of an unknown type.
    QByteArray bytes = reply(false, 1, "b", QByteArray("\x01\0\0\0", 4));
    bytes[18] = 'x';
    QCOMPARE(takeBusMessage(bytes, &message), qsizetype(-1));
    // A body length past the limit of any message.
    bytes = reply(false, 1, "b", QByteArray("\x01\0\0\0", 4));
    qToLittleEndian(quint32(0x7fffffff), bytes.data() + 4);
    QCOMPARE(takeBusMessage(bytes, &message), qsizetype(-1));
}

void BusProbeTest::checkTellsWhatTheBusDid_data()
{
    QTest::addColumn<QString>("bus");
    QTest::addColumn<BusState>("session");
    QTest::addColumn<BusState>("accessibility");
    QTest::addColumn<int>("atMostMs");

    QTest::newRow("no socket") << "absent" << BusState::Absent << BusState::Unprobed << 100;
    QTest::newRow("silent socket") << "silent" << BusState::Stuck << BusState::Unprobed << 1000;
    QTest::newRow("a real bus without accessibility service")
        << "real" << BusState::Answering << BusState::Absent << 300;
    QTest::newRow("a real bus, silent AT_SPI_BUS_ADDRESS")
        << "real+silent" << BusState::Answering << BusState::Stuck << 1000;
    QTest::newRow("silent socket, silent AT_SPI_BUS_ADDRESS")
        << "silent+silent" << BusState::Stuck << BusState::Stuck << 1000;
    QTest::newRow("an address left to libdbus") << "tcp" << BusState::Unprobed << BusState::Unprobed << 100;
}

void BusProbeTest::checkTellsWhatTheBusDid()
{
    QFETCH(QString, bus);
    QFETCH(BusState, session);
    QFETCH(BusState, accessibility);
    QFETCH(int, atMostMs);

    QTemporaryDir scratch;
    const QByteArray silentPath = QFile::encodeName(scratch.filePath(QStringLiteral("silent")));
    SilentSocket silent(silentPath);
    QVERIFY(silent.listening);
    NotificationServer realBus;
    StartBusEnvironment environment;
    environment.runtimeDir = QFile::encodeName(scratch.path());
    if (bus == QLatin1String("absent"))
        environment.sessionAddress = "unix:path=" + QFile::encodeName(scratch.filePath(QStringLiteral("none")));
    else if (bus.startsWith(QLatin1String("silent")))
        environment.sessionAddress = "unix:path=" + silentPath;
    else if (bus == QLatin1String("tcp"))
        environment.sessionAddress = "tcp:host=127.0.0.1,port=9";
    else {
        QVERIFY2(realBus.startBus(), qPrintable(realBus.failure));
        environment.sessionAddress = realBus.address().toUtf8();
    }
    if (bus.endsWith(QLatin1String("+silent")))
        environment.accessibilityAddress = "unix:path=" + silentPath;

    QElapsedTimer clock;
    clock.start();
    const StartBusCheck check = checkStartBuses(environment, 400);
    const qint64 took = clock.elapsed();
    qInfo("checked in %lld ms", took);
    QCOMPARE(check.session, session);
    QCOMPARE(check.accessibility, accessibility);
    QCOMPARE(check.detail.isEmpty(), session != BusState::Stuck && accessibility != BusState::Stuck);
    // The deadline holds for both buses together; a stuck one takes all of it.
    QVERIFY2(took <= atMostMs, qPrintable(QString::number(took)));
    if (session == BusState::Stuck || accessibility == BusState::Stuck)
        QVERIFY(took >= 390);
}

QTEST_GUILESS_MAIN(BusProbeTest)
#include "tst_busprobe.moc"
