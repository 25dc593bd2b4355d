#pragma once

#include "stream/streamend.h"

#include <QObject>
#include <QTimer>

#include <optional>

// What lives between stream requests: the back-off, the one pending reconnect,
// the service's message on a failed request, and whether the stream is lost
// (from its first failed end until the first byte of a later stream).
class StreamSupervisor : public QObject
{
    Q_OBJECT

public:
    StreamSupervisor();

    // A new stream request was sent: nothing of it has been read yet.
    void beginAttempt();

    struct Admission
    {
        bool data = false;      // the bytes go to the line reader
        bool firstData = false; // they begin the stream: the service took the request
        bool backAgain = false; // ... after the stream was lost
    };
    // Sorts bytes of the current reply by its status. The first byte of a
    // stream resets the back-off.
    Admission admit(int httpStatus, const QByteArray &bytes);

    // The body of the current reply when its status is not 2xx.
    const BodyHead &serviceMessage() const { return message; }

    // Counts a failed attempt and schedules the one reconnect (a later one
    // replaces it). Returns the wait, or nothing when there is no retry.
    std::optional<qint64> scheduleReconnect(StreamFailure failure);
    void cancelReconnect();
    bool reconnectPending() const;

    // True the first time the stream ends since it last delivered a byte:
    // the stream is then lost, once per outage.
    bool markLost();

signals:
    void reconnectDue();

private:
    StreamBackoff backoff;
    QTimer reconnectTimer;
    BodyHead message;
    bool delivered = false;
    bool lost = false;
};
