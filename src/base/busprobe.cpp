// SPDX-License-Identifier: MIT
#include "base/busprobe.h"

#include <QDBusConnection>
#include <QDeadlineTimer>

#include <systemd/sd-bus.h>

#include <cerrno>

namespace {

const char *const accessibilityService = "org.a11y.Bus";
const char *const accessibilityPath = "/org/a11y/bus";

// A value in a D-Bus address: every byte but the few that may stand as they
// are is written %XX.
QByteArray addressValue(const QByteArray &value)
{
    QByteArray escaped;
    for (const char byte : value) {
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '_' || byte == '/' || byte == '.' || byte == '\\' || byte == '*';
        if (plain)
            escaped.append(byte);
        else
            escaped.append('%').append(QByteArray(1, byte).toHex());
    }
    return escaped;
}

// One sd-bus connection whose every wait ends at the deadline. sd-bus
// connects without blocking (Unix sockets and TCP alike) and runs the
// authentication and Hello from sd_bus_process(), so each step is bounded by
// the waits here.
class ProbeBus
{
public:
    explicit ProbeBus(QDeadlineTimer deadline) : deadline(deadline) {}
    ~ProbeBus()
    {
        // Closed without flushing: a flush waits for a bus that may not read.
        if (bus)
            sd_bus_close_unref(bus);
    }
    ProbeBus(const ProbeBus &) = delete;
    ProbeBus &operator=(const ProbeBus &) = delete;

    // Connects, authenticates and says Hello: Answering once the bus
    // answered Hello in time.
    BusState open(const QByteArray &address)
    {
        if (!probedBusAddress(address))
            return BusState::Unprobed;
        int result = sd_bus_new(&bus);
        if (result >= 0)
            result = sd_bus_set_address(bus, address.constData());
        if (result >= 0)
            result = sd_bus_set_bus_client(bus, 1);
        if (result >= 0)
            result = sd_bus_start(bus);
        while (result >= 0) {
            if (sd_bus_is_ready(bus) > 0)
                return BusState::Answering;
            result = sd_bus_process(bus, nullptr);
            if (result == 0)
                result = wait();
        }
        return busStateAfterFailure(result);
    }

    // Calls a method of the bus and waits for its reply until the deadline:
    // the reply, or nullptr (timedOut set when no reply came in time).
    sd_bus_message *call(const char *destination, const char *path, const char *interface, const char *member,
                         bool *timedOut, const char *first = nullptr, const char *second = nullptr)
    {
        *timedOut = false;
        sd_bus_message *request = nullptr;
        sd_bus_message *reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int result = sd_bus_message_new_method_call(bus, &request, destination, path, interface, member);
        if (result >= 0 && first)
            result = sd_bus_message_append(request, "s", first);
        if (result >= 0 && second)
            result = sd_bus_message_append(request, "s", second);
        // A time-out of 0 would mean sd-bus's own 25 s.
        const qint64 leftUs = deadline.remainingTimeNSecs() / 1000;
        if (result >= 0 && leftUs <= 0)
            result = -ETIMEDOUT;
        else if (result >= 0)
            result = sd_bus_call(bus, request, quint64(leftUs), &error, &reply);
        // Only sd-bus's own wait ending sets no error name; a bus that
        // answered with an error answered.
        *timedOut = result == -ETIMEDOUT && !sd_bus_error_is_set(&error);
        sd_bus_error_free(&error);
        sd_bus_message_unref(request);
        return reply;
    }

private:
    int wait()
    {
        const qint64 leftNs = deadline.remainingTimeNSecs();
        if (leftNs <= 0)
            return -ETIMEDOUT;
        const int result = sd_bus_wait(bus, quint64(leftNs / 1000 + 1));
        return result < 0 ? result : 0;
    }

    QDeadlineTimer deadline;
    sd_bus *bus = nullptr;
};

// The one value of a method return, of type "b" or "s", plain or in a
// variant (a property's value); false without a reply or for another body.
bool readReply(sd_bus_message *reply, char type, void *value)
{
    if (!reply)
        return false;
    const char signature[2] = {type, '\0'};
    if (sd_bus_message_read_basic(reply, type, value) > 0)
        return true;
    return sd_bus_message_enter_container(reply, 'v', signature) > 0
        && sd_bus_message_read_basic(reply, type, value) > 0;
}

QString notAnsweredWithin(const char *what, int budgetMs)
{
    return QStringLiteral("the %1 did not answer within %2 ms").arg(QLatin1String(what)).arg(budgetMs);
}

} // namespace

StartBusEnvironment StartBusEnvironment::current()
{
    return {qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("XDG_RUNTIME_DIR"), qgetenv("AT_SPI_BUS_ADDRESS")};
}

QByteArray sessionBusAddress(const StartBusEnvironment &environment)
{
    if (!environment.sessionAddress.isEmpty())
        return environment.sessionAddress;
    // Without an address libdbus looks for the user's bus in the runtime folder.
    if (!environment.runtimeDir.isEmpty())
        return "unix:path=" + addressValue(environment.runtimeDir + "/bus");
    return QByteArray();
}

bool probedBusAddress(const QByteArray &address)
{
    bool any = false;
    for (const QByteArray &part : address.split(';')) {
        if (part.isEmpty())
            continue;
        if (!part.startsWith("unix:") && !part.startsWith("tcp:"))
            return false;
        any = true;
    }
    return any;
}

BusState busStateAfterFailure(int error)
{
    switch (error) {
    case -EAGAIN:
    case -ETIMEDOUT:
        return BusState::Stuck;
    default:
        return BusState::Absent;
    }
}

StartBusCheck checkStartBuses(const StartBusEnvironment &environment, int budgetMs)
{
    StartBusCheck check;
    const QDeadlineTimer deadline(budgetMs);
    ProbeBus session(deadline);
    check.session = session.open(sessionBusAddress(environment));
    if (check.session == BusState::Stuck)
        check.detail = notAnsweredWithin("session bus", budgetMs);

    // Qt's bridge takes AT_SPI_BUS_ADDRESS when it is set, whatever the
    // session bus does; otherwise it asks the session bus whether the
    // accessibility service is there, reads its two status properties and its
    // bus address, and connects to that bus.
    QByteArray accessibilityAddress = environment.accessibilityAddress;
    if (accessibilityAddress.isEmpty()) {
        if (check.session != BusState::Answering)
            return check;
        bool timedOut = false;
        sd_bus_message *owner = session.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "NameHasOwner", &timedOut, accessibilityService);
        int hasOwner = 0;
        const bool owned = readReply(owner, 'b', &hasOwner) && hasOwner;
        sd_bus_message_unref(owner);
        if (timedOut) {
            check.session = BusState::Stuck;
            check.detail = notAnsweredWithin("session bus", budgetMs);
            return check;
        }
        if (!owned) {
            check.accessibility = BusState::Absent;
            return check;
        }
        const char *properties = "org.freedesktop.DBus.Properties";
        for (const char *status : {"IsEnabled", "ScreenReaderEnabled"}) {
            sd_bus_message_unref(session.call(accessibilityService, accessibilityPath, properties, "Get", &timedOut,
                                              "org.a11y.Status", status));
            if (timedOut)
                break;
        }
        sd_bus_message *reply = timedOut
            ? nullptr
            : session.call(accessibilityService, accessibilityPath, "org.a11y.Bus", "GetAddress", &timedOut);
        const char *address = nullptr;
        if (readReply(reply, 's', &address))
            accessibilityAddress = address;
        sd_bus_message_unref(reply);
        if (timedOut) {
            check.accessibility = BusState::Stuck;
            check.detail = notAnsweredWithin("accessibility bus service", budgetMs);
            return check;
        }
        if (accessibilityAddress.isEmpty()) {
            // Qt's bridge gets the same error and gives up at once.
            check.accessibility = BusState::Absent;
            return check;
        }
    }
    ProbeBus accessibility(deadline);
    check.accessibility = accessibility.open(accessibilityAddress);
    if (check.accessibility == BusState::Stuck && check.detail.isEmpty())
        check.detail = notAnsweredWithin("accessibility bus", budgetMs);
    return check;
}

void connectSessionBusNow()
{
    QDBusConnection::sessionBus();
}
