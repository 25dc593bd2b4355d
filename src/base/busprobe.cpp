// SPDX-License-Identifier: MIT
#include "base/busprobe.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QtEndian>

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QByteArray busService = QByteArrayLiteral("org.freedesktop.DBus");
const QByteArray busPath = QByteArrayLiteral("/org/freedesktop/DBus");
const QByteArray accessibilityService = QByteArrayLiteral("org.a11y.Bus");
const QByteArray accessibilityPath = QByteArrayLiteral("/org/a11y/bus");
const QByteArray propertiesInterface = QByteArrayLiteral("org.freedesktop.DBus.Properties");

// Unescapes a D-Bus address value (%XX); nullopt for a broken escape.
std::optional<QByteArray> addressValue(const QByteArray &escaped)
{
    QByteArray value;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i) != '%') {
            value.append(escaped.at(i));
            continue;
        }
        bool ok = false;
        const int byte = i + 2 < escaped.size() ? escaped.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (!ok)
            return std::nullopt;
        value.append(char(byte));
        i += 2;
    }
    return value;
}

// Writes D-Bus values at offsets aligned from the start of the message.
class Writer
{
public:
    QByteArray bytes;

    void align(int boundary)
    {
        while (bytes.size() % boundary)
            bytes.append('\0');
    }
    void byte(quint8 value) { bytes.append(char(value)); }
    void uint32(quint32 value)
    {
        align(4);
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    }
    void string(const QByteArray &value)
    {
        uint32(quint32(value.size()));
        bytes.append(value);
        bytes.append('\0');
    }
    void signature(const QByteArray &value)
    {
        byte(quint8(value.size()));
        bytes.append(value);
        bytes.append('\0');
    }
    void field(quint8 code, char type, const QByteArray &value)
    {
        align(8);
        byte(code);
        signature(QByteArray(1, type));
        if (type == 'g')
            signature(value);
        else
            string(value);
    }
};

// Reads D-Bus values at aligned offsets of one buffer; any read past its end
// marks the reader failed.
class Reader
{
public:
    Reader(const QByteArray &bytes, bool bigEndian, qsizetype offset = 0)
        : bytes(bytes),
          bigEndian(bigEndian),
          position(offset)
    {}
    bool failed = false;

    qsizetype at() const { return position; }
    void align(int boundary)
    {
        position = (position + boundary - 1) / boundary * boundary;
        failed |= position > bytes.size();
    }
    quint8 byte()
    {
        if (position + 1 > bytes.size()) {
            failed = true;
            return 0;
        }
        return quint8(bytes.at(position++));
    }
    quint32 uint32()
    {
        align(4);
        if (failed || position + 4 > bytes.size()) {
            failed = true;
            return 0;
        }
        const uchar *raw = reinterpret_cast<const uchar *>(bytes.constData()) + position;
        position += 4;
        return bigEndian ? qFromBigEndian<quint32>(raw) : qFromLittleEndian<quint32>(raw);
    }
    QByteArray text(qsizetype length)
    {
        if (failed || length < 0 || position + length + 1 > bytes.size()) {
            failed = true;
            return QByteArray();
        }
        const QByteArray value = bytes.mid(position, length);
        position += length + 1; // and its terminating nul
        return value;
    }
    QByteArray string() { return text(qsizetype(uint32())); }
    QByteArray signature() { return text(byte()); }

private:
    const QByteArray &bytes;
    bool bigEndian;
    qsizetype position;
};

// A value whose type is one of those a probe reads ('b', 's' and the header
// fields' types); anything else fails the reader.
void skipOrRead(Reader &reader, char type, quint32 *number, QByteArray *text)
{
    switch (type) {
    case 'b':
    case 'u':
        *number = reader.uint32();
        break;
    case 's':
    case 'o':
        *text = reader.string();
        break;
    case 'g':
        *text = reader.signature();
        break;
    default:
        reader.failed = true;
    }
}

// Reads the body's one value of type 'b' or 's' (plain or in a variant).
bool replyValue(const BusMessage &reply, char type, quint32 *number, QByteArray *text)
{
    if (reply.type != BusMessage::MethodReturn)
        return false;
    Reader reader(reply.body, reply.bigEndian);
    char actual = reply.signature.size() == 1 ? reply.signature.at(0) : '\0';
    if (actual == 'v') {
        const QByteArray inner = reader.signature();
        actual = inner.size() == 1 ? inner.at(0) : '\0';
    }
    if (actual != type)
        return false;
    skipOrRead(reader, actual, number, text);
    return !reader.failed;
}

// One connection to a bus, every step bounded by the deadline.
class BusLine
{
public:
    explicit BusLine(QDeadlineTimer deadline) : deadline(deadline) {}
    ~BusLine()
    {
        if (fd >= 0)
            ::close(fd);
    }
    BusLine(const BusLine &) = delete;
    BusLine &operator=(const BusLine &) = delete;

    // Absent when nothing accepts, Answering once the bus took the handshake
    // and answered Hello, Stuck otherwise.
    BusState open(const QList<BusSocket> &sockets)
    {
        for (const BusSocket &socket : sockets) {
            if (connectTo(socket)) {
                if (handshake())
                    return BusState::Answering;
                // One that hangs up at once fails libdbus at once as well.
                return peerClosed ? BusState::Absent : BusState::Stuck;
            }
        }
        return BusState::Absent;
    }

    // Sends the calls at once and waits for their replies; false when one did
    // not come in time.
    bool call(const QList<QByteArray> &calls, QHash<quint32, BusMessage> *replies)
    {
        QByteArray out;
        QList<quint32> serials;
        for (const QByteArray &call : calls) {
            serials << quint32(qFromLittleEndian<quint32>(call.constData() + 8));
            out += call;
        }
        if (!send(out))
            return false;
        for (;;) {
            BusMessage message;
            const qsizetype taken = takeBusMessage(received, &message);
            if (taken < 0)
                return false;
            if (taken > 0) {
                received.remove(0, taken);
                if (serials.contains(message.replySerial)
                    && (message.type == BusMessage::MethodReturn || message.type == BusMessage::Error)) {
                    replies->insert(message.replySerial, message);
                    if (replies->size() == serials.size())
                        return true;
                }
                continue;
            }
            if (!receive())
                return false;
        }
    }

    quint32 nextSerial() { return ++serial; }

private:
    bool connectTo(const BusSocket &socket)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path needs its terminating nul, an abstract name its leading one.
        const qsizetype room = qsizetype(sizeof address.sun_path) - 1;
        if (socket.name.isEmpty() || socket.name.size() > room)
            return false;
        char *path = address.sun_path + (socket.abstract ? 1 : 0);
        memcpy(path, socket.name.constData(), size_t(socket.name.size()));
        const socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + (socket.abstract ? 1 : 0) + size_t(socket.name.size()));
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0)
            return true;
        if (errno == EINPROGRESS || errno == EAGAIN) {
            // A listener whose queue is full: a connection it may still take.
            int error = 0;
            socklen_t size = sizeof error;
            if (wait(POLLOUT) && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                return true;
        }
        ::close(fd);
        fd = -1;
        return false;
    }

    bool handshake()
    {
        // The uid as the EXTERNAL mechanism wants it: its decimal digits, hex-encoded.
        const QByteArray uid = QByteArray::number(qulonglong(::getuid())).toHex();
        if (!send(QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n"))
            return false;
        qsizetype end;
        while ((end = received.indexOf("\r\n")) < 0) {
            if (!receive())
                return false;
        }
        const bool accepted = received.startsWith("OK ");
        received.remove(0, end + 2);
        // A bus that refuses the mechanism every desktop bus takes would draw
        // libdbus into other mechanisms, again without a deadline.
        if (!accepted || !send("BEGIN\r\n"))
            return false;
        QHash<quint32, BusMessage> replies;
        const quint32 hello = nextSerial();
        return call({busMethodCall(hello, busService, busPath, busService, "Hello")}, &replies)
            && replies.value(hello).type == BusMessage::MethodReturn;
    }

    bool wait(short events)
    {
        for (;;) {
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return false;
            pollfd entry{fd, events, 0};
            const int ready = ::poll(&entry, 1, int(left));
            if (ready > 0)
                return (entry.revents & events) != 0;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t done = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (done > 0) {
                sent += done;
            } else if (done < 0 && errno == EINTR) {
                continue;
            } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait(POLLOUT))
                    return false;
            } else {
                return false;
            }
        }
        return true;
    }

    bool receive()
    {
        // A probe needs a few small replies; a bus that floods is not answering.
        if (received.size() > 1024 * 1024 || !wait(POLLIN))
            return false;
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got == 0)
            peerClosed = true;
        if (got <= 0)
            return got < 0 && (errno == EINTR || errno == EAGAIN);
        received.append(chunk, got);
        return true;
    }

    QDeadlineTimer deadline;
    int fd = -1;
    bool peerClosed = false;
    quint32 serial = 0;
    QByteArray received;
};

} // namespace

std::optional<QList<BusSocket>> busSockets(const QByteArray &address, const QByteArray &runtimeDir)
{
    QList<BusSocket> sockets;
    for (const QByteArray &part : address.split(';')) {
        if (part.isEmpty())
            continue;
        const qsizetype colon = part.indexOf(':');
        if (colon < 0 || part.left(colon) != "unix")
            return std::nullopt;
        QHash<QByteArray, QByteArray> keys;
        for (const QByteArray &pair : part.mid(colon + 1).split(',')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals <= 0)
                continue;
            const std::optional<QByteArray> value = addressValue(pair.mid(equals + 1));
            if (!value)
                return std::nullopt;
            keys.insert(pair.left(equals), *value);
        }
        if (keys.contains("path"))
            sockets.append({keys.value("path"), false});
        else if (keys.contains("abstract"))
            sockets.append({keys.value("abstract"), true});
        else if (keys.value("runtime") == "yes" && !runtimeDir.isEmpty())
            sockets.append({runtimeDir + "/bus", false});
        else
            return std::nullopt; // a listening address (tmpdir, dir) or one we do not know
    }
    if (sockets.isEmpty())
        return std::nullopt;
    return sockets;
}

QByteArray busMethodCall(quint32 serial, const QByteArray &destination, const QByteArray &path,
                         const QByteArray &interface, const QByteArray &member, const QByteArrayList &arguments)
{
    Writer body;
    for (const QByteArray &argument : arguments)
        body.string(argument);

    Writer message;
    message.byte('l');
    message.byte(BusMessage::MethodCall);
    message.byte(0); // flags
    message.byte(1); // protocol version
    message.uint32(quint32(body.bytes.size()));
    message.uint32(serial);
    Writer fields;
    fields.bytes = QByteArray(16, '\0'); // the fields' alignment counts from the message start
    fields.field(1, 'o', path);
    fields.field(2, 's', interface);
    fields.field(3, 's', member);
    fields.field(6, 's', destination);
    if (!arguments.isEmpty())
        fields.field(8, 'g', QByteArray(arguments.size(), 's'));
    message.uint32(quint32(fields.bytes.size() - 16));
    message.bytes += fields.bytes.mid(16);
    message.align(8);
    return message.bytes + body.bytes;
}

qsizetype takeBusMessage(const QByteArray &buffer, BusMessage *message)
{
    if (buffer.size() < 16)
        return 0;
    const char order = buffer.at(0);
    if ((order != 'l' && order != 'B') || buffer.at(3) != 1)
        return -1;
    const bool bigEndian = order == 'B';
    Reader fixed(buffer, bigEndian, 4);
    const quint32 bodyLength = fixed.uint32();
    fixed.uint32(); // serial
    const quint32 fieldsLength = fixed.uint32();
    // D-Bus takes no message longer than 128 MiB: a longer length is no message of a bus.
    constexpr quint64 maximum = 128 * 1024 * 1024;
    const quint64 headerEnd = (16 + quint64(fieldsLength) + 7) / 8 * 8;
    if (quint64(bodyLength) + headerEnd > maximum)
        return -1;
    if (quint64(buffer.size()) < headerEnd + bodyLength)
        return 0;

    BusMessage parsed;
    parsed.type = quint8(buffer.at(1));
    parsed.bigEndian = bigEndian;
    Reader fields(buffer, bigEndian, 16);
    while (!fields.failed && quint64(fields.at()) < 16 + quint64(fieldsLength)) {
        fields.align(8);
        const quint8 code = fields.byte();
        const QByteArray type = fields.signature();
        if (type.size() != 1)
            return -1;
        quint32 number = 0;
        QByteArray text;
        skipOrRead(fields, type.at(0), &number, &text);
        if (code == 5)
            parsed.replySerial = number;
        else if (code == 8)
            parsed.signature = text;
    }
    if (fields.failed || quint64(fields.at()) != 16 + quint64(fieldsLength))
        return -1;
    parsed.body = buffer.mid(qsizetype(headerEnd), qsizetype(bodyLength));
    *message = parsed;
    return qsizetype(headerEnd + bodyLength);
}

std::optional<bool> busReplyBool(const BusMessage &reply)
{
    quint32 number = 0;
    QByteArray text;
    if (!replyValue(reply, 'b', &number, &text))
        return std::nullopt;
    return number != 0;
}

std::optional<QByteArray> busReplyString(const BusMessage &reply)
{
    quint32 number = 0;
    QByteArray text;
    if (!replyValue(reply, 's', &number, &text))
        return std::nullopt;
    return text;
}

StartBusEnvironment StartBusEnvironment::current()
{
    return {qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"), qgetenv("AT_SPI_BUS_ADDRESS")};
}

StartBusCheck checkStartBuses(const StartBusEnvironment &environment, int budgetMs)
{
    StartBusCheck check;
    const QDeadlineTimer deadline(budgetMs);
    // Without an address libdbus looks for the user's bus in the runtime folder.
    QByteArray sessionAddress = environment.sessionAddress;
    if (sessionAddress.isEmpty() && !environment.runtimeDir.isEmpty())
        sessionAddress = "unix:path=" + environment.runtimeDir + "/bus";
    const std::optional<QList<BusSocket>> sessionSockets = busSockets(sessionAddress, environment.runtimeDir);
    BusLine session(deadline);
    if (sessionSockets) {
        check.session = session.open(*sessionSockets);
        if (check.session == BusState::Stuck)
            check.detail = QStringLiteral("the session bus did not answer within %1 ms").arg(budgetMs);
    }

    // Qt's bridge takes AT_SPI_BUS_ADDRESS when it is set, whatever the
    // session bus does; otherwise it asks the session bus whether the
    // accessibility service is there, reads its two status properties and its
    // bus address, and connects to that bus.
    QByteArray accessibilityAddress = environment.accessibilityAddress;
    if (accessibilityAddress.isEmpty()) {
        if (check.session != BusState::Answering)
            return check;
        QHash<quint32, BusMessage> replies;
        const quint32 owner = session.nextSerial();
        if (!session.call(
                {busMethodCall(owner, busService, busPath, busService, "NameHasOwner", {accessibilityService})},
                &replies)) {
            check.session = BusState::Stuck;
            check.detail = QStringLiteral("the session bus did not answer within %1 ms").arg(budgetMs);
            return check;
        }
        if (!busReplyBool(replies.value(owner)).value_or(false)) {
            check.accessibility = BusState::Absent;
            return check;
        }
        replies.clear();
        const quint32 enabled = session.nextSerial();
        const quint32 reader = session.nextSerial();
        const quint32 address = session.nextSerial();
        const bool answered = session.call(
            {busMethodCall(enabled, accessibilityService, accessibilityPath, propertiesInterface, "Get",
                           {"org.a11y.Status", "IsEnabled"}),
             busMethodCall(reader, accessibilityService, accessibilityPath, propertiesInterface, "Get",
                           {"org.a11y.Status", "ScreenReaderEnabled"}),
             busMethodCall(address, accessibilityService, accessibilityPath, "org.a11y.Bus", "GetAddress")},
            &replies);
        if (!answered) {
            check.accessibility = BusState::Stuck;
            check.detail = QStringLiteral("the accessibility bus service did not answer within %1 ms").arg(budgetMs);
            return check;
        }
        accessibilityAddress = busReplyString(replies.value(address)).value_or(QByteArray());
        if (accessibilityAddress.isEmpty()) {
            // Qt's bridge gets the same error and gives up at once.
            check.accessibility = BusState::Absent;
            return check;
        }
    }
    const std::optional<QList<BusSocket>> accessibilitySockets =
        busSockets(accessibilityAddress, environment.runtimeDir);
    if (!accessibilitySockets)
        return check;
    BusLine accessibility(deadline);
    check.accessibility = accessibility.open(*accessibilitySockets);
    if (check.accessibility == BusState::Stuck && check.detail.isEmpty())
        check.detail = QStringLiteral("the accessibility bus did not answer within %1 ms").arg(budgetMs);
    return check;
}

void connectSessionBusNow()
{
    QDBusConnection::sessionBus();
}
