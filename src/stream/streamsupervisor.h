// SPDX-License-Identifier: MIT
#pragma once

#include "stream/streamend.h"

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
    StreamSupervisor();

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

    // True the first time the stream ends since it was last healthy: the
    // stream is then lost, once per outage.
    bool markLost();
    // Whether the current outage has been told (markLost) and not ended yet.
    bool isLost() const { return lost; }
    bool isHealthy() const { return healthy; }

signals:
    void reconnectDue();
    // A stream held for the health time after an outage: the outage is over.
    void backAgain();

private:
    void becomeHealthy();

    StreamBackoff backoff;
    QTimer reconnectTimer;
    QTimer healthTimer;
    QElapsedTimer openFor;
    BodyHead message;
    bool delivered = false;
    bool healthy = false;
    bool lost = false;
};
