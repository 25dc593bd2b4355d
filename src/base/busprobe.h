// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

// Qt's accessibility bridge and the notification sender talk to the session
// bus through libdbus, whose handshake waits without limit for a bus that
// accepts a connection and never answers: a window would never appear. Before
// Qt starts, the client asks both buses the bridge will ask, itself and with a
// deadline, and keeps Qt away from a bus that did not answer in time.

// One place a D-Bus address names: a Unix socket by path or abstract name.
struct BusSocket
{
    QByteArray name;
    bool abstract = false;
};

// The sockets of a D-Bus address ("unix:path=...;unix:abstract=..."), in the
// order libdbus tries them, values unescaped; runtimeDir stands for
// "unix:runtime=yes". nullopt when a part uses a transport this probe does not
// speak (tcp, autolaunch, ...): that bus is left to libdbus as it is.
std::optional<QList<BusSocket>> busSockets(const QByteArray &address, const QByteArray &runtimeDir);

// A method call as D-Bus sends it (little-endian), with string arguments.
QByteArray busMethodCall(quint32 serial, const QByteArray &destination, const QByteArray &path,
                         const QByteArray &interface, const QByteArray &member, const QByteArrayList &arguments = {});

// The parts of a received message a probe needs.
struct BusMessage
{
    enum Type : quint8 { Invalid = 0, MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };
    quint8 type = Invalid;
    quint32 replySerial = 0;
    QByteArray signature;
    QByteArray body;
    bool bigEndian = false;
};

// Takes the first whole message from buffer: the bytes it took, 0 while the
// message is incomplete, -1 when the bytes are not a D-Bus message.
qsizetype takeBusMessage(const QByteArray &buffer, BusMessage *message);

// The value of a reply whose body is a boolean or a string, plain or in a
// variant (a property's value); nullopt for any other body.
std::optional<bool> busReplyBool(const BusMessage &reply);
std::optional<QByteArray> busReplyString(const BusMessage &reply);

// What a bus did within the deadline.
enum class BusState {
    Unprobed,  // an address this probe does not speak: left to libdbus
    Absent,    // nothing accepts a connection: libdbus gives up at once too
    Answering, // it took the handshake and answered the calls
    Stuck,     // it accepted a connection but did not answer in time
};

struct StartBusCheck
{
    BusState session = BusState::Unprobed;
    BusState accessibility = BusState::Unprobed;
    // What was not answered, for the debug line.
    QString detail;
};

// The environment the check reads (passed in, so tests give their own).
struct StartBusEnvironment
{
    QByteArray sessionAddress;       // DBUS_SESSION_BUS_ADDRESS
    QByteArray runtimeDir;           // XDG_RUNTIME_DIR
    QByteArray accessibilityAddress; // AT_SPI_BUS_ADDRESS
    static StartBusEnvironment current();
};

// Asks the session bus for itself and whether the accessibility bus service is
// there; asks that service for the accessibility bus (or takes
// AT_SPI_BUS_ADDRESS) and asks that bus for itself; all within budgetMs. The
// accessibility bus stays Unprobed when it is only known through a session bus
// that does not answer.
StartBusCheck checkStartBuses(const StartBusEnvironment &environment, int budgetMs);

// Makes Qt's session-bus connection now (after the application object
// exists), so that libdbus takes the session bus address from the environment
// as it is at this moment.
void connectSessionBusNow();
