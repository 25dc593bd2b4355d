// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// Qt's accessibility bridge and the notification sender talk to the session
// bus through libdbus, whose connect and handshake wait without limit for a
// bus that accepts a connection and never answers: a window would never
// appear. Before Qt starts, the client asks both buses the bridge will ask,
// through sd-bus (which connects without blocking and waits with a deadline),
// and keeps Qt away from a bus that did not answer in time.

// What a bus did within the deadline.
enum class BusState {
    Unprobed,  // an address this probe does not speak: left to libdbus
    Absent,    // nothing accepts a connection, or the bus failed at once: libdbus gives up at once too
    Answering, // it took the handshake and answered the calls
    Stuck,     // it accepted a connection (or left it waiting) but did not answer in time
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

// The session bus libdbus will connect to: the address set, or without one
// the user's bus in the runtime folder; empty when there is neither (libdbus
// then has no bus to wait for).
QByteArray sessionBusAddress(const StartBusEnvironment &environment);

// Whether the probe asks the bus at this address: every part ("a;b") is a
// Unix socket or TCP. Other transports (unixexec: runs a program, nonce-tcp:,
// autolaunch:, disabled:) and an empty address are left to libdbus.
bool probedBusAddress(const QByteArray &address);

// What a connection that failed before the deadline says of the bus, from
// the error sd-bus gives (a negative errno). A listener whose queue is full
// (-EAGAIN) takes no connection now, and libdbus's blocking connect would wait
// for it; a time-out is a bus that did not answer; any other failure
// (refused, hung up, no such socket, handshake refused) reaches libdbus at once
// as well.
BusState busStateAfterFailure(int error);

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
