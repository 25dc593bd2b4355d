// SPDX-License-Identifier: MIT
#pragma once

#include "stream/streamend.h"
#include "stream/streamtiming.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

// What lives between stream requests: the back-off, the one pending reconnect,
// the service's message on a failed request, and the outage. A stream counts
// as back only once it has held for the health time (the service's keep-alive
// interval): a peer that accepts and closes at once, or sends one line and
// closes, is no recovery. A stream that ends before it is healthy is one more
// failed attempt of the same outage, and its wait follows on from the last.
class StreamSupervisor : public QObject
{
    Q_OBJECT

public:
    explicit StreamSupervisor(const StreamTiming &timing = StreamTiming());
    const StreamTiming &timing() const { return times; }

    // A new stream request was sent: nothing of it has been read yet.
    void beginAttempt();

    struct Admission
    {
        // What the line reader gets: only a 2xx reply's bytes, nothing else.
        std::optional<QByteArray> streamData;
        bool firstData = false; // they begin the stream: the service took the request
    };
    // Sorts bytes of the current reply by its status. The first bytes of a
    // 2xx stream start its health clock.
    Admission admit(int httpStatus, const QByteArray &bytes);

    // The body of the current reply when its status is not 2xx.
    const BodyHead &serviceMessage() const { return message; }

    // The current stream ended: counts a failed attempt and schedules the one
    // reconnect (a later one replaces it). Returns the wait, or nothing when
    // there is no retry.
    std::optional<qint64> scheduleReconnect(StreamFailure failure);
    void cancelReconnect();
    bool reconnectPending() const;

    // A waiting reconnect goes at once (its wait is cut, the back-off goes
    // on counting). False when none waits.
    bool reconnectNow();
    // The system says whether the network is reachable. Reachable again, and
    // still so after the settle time, the network is back: a reconnect that
    // waits after a network error goes at once. Never a wait the service
    // asked for (a rate limit, an HTTP error), and at most once per outage,
    // so a flapping link cannot drive the stream past its schedule; a link
    // that drops within the settle time cuts nothing. When the attempt the
    // cut sent fails as well, it counts for nothing: the next wait is the
    // one that was cut, as the schedule without the cut had it.
    void networkReachable(bool reachable);

    // True the first time the stream ends since it was last healthy: the
    // stream is then lost, once per outage.
    bool markLost();
    // Whether the current outage has been told (markLost) and not ended yet.
    bool isLost() const { return lost; }
    bool isHealthy() const { return healthy; }

signals:
    void reconnectDue();
    // A stream held for the health time after an outage: the outage is over.
    // It lasted from the loss to the first bytes of the stream that held.
    void backAgain(qint64 outageMs);

private:
    void becomeHealthy();
    void networkBack();

    StreamTiming times;
    StreamBackoff backoff;
    QTimer reconnectTimer;
    QTimer healthTimer;
    QTimer settleTimer;
    QElapsedTimer openFor;
    QElapsedTimer lostFor;
    qint64 outageMs = 0; // from the loss to the current stream's first bytes
    BodyHead message;
    bool delivered = false;
    bool healthy = false;
    bool lost = false;
    std::optional<StreamFailure> waitingFor; // what the pending reconnect waits after
    qint64 waitMs = 0;                       // its wait, before scaling
    bool cutThisOutage = false;              // the network's return has cut a wait
    bool cutSent = false;                    // the next attempt is the one a cut sent
    bool attemptWasCut = false;              // the current attempt is that one
};

// Looks at the wall clock and the monotonic clock now and then: when the wall
// clock ran ahead, the machine slept (the monotonic clock stands still in a
// suspend), and the network connections of before are most likely gone.
class ResumeWatch : public QObject
{
    Q_OBJECT

public:
    explicit ResumeWatch(const StreamTiming &timing = StreamTiming(), QObject *parent = nullptr);
    // One look at both clocks (the timer's; a test passes its own clocks).
    void look(qint64 wallMs, qint64 monotonicMs);

signals:
    void resumed(qint64 sleptMs);

private:
    qint64 sleepJumpMs;
    QTimer timer;
    QElapsedTimer monotonic;
    std::optional<qint64> wallBefore;
    qint64 monotonicBefore = 0;
};
