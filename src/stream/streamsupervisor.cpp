// SPDX-License-Identifier: MIT
#include "stream/streamsupervisor.h"

#include <QtMath>

StreamSupervisor::StreamSupervisor()
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &StreamSupervisor::reconnectDue);
    healthTimer.setSingleShot(true);
    connect(&healthTimer, &QTimer::timeout, this, &StreamSupervisor::becomeHealthy);
}

void StreamSupervisor::beginAttempt()
{
    delivered = false;
    healthy = false;
    healthTimer.stop();
    message.clear();
}

StreamSupervisor::Admission StreamSupervisor::admit(int httpStatus, const QByteArray &bytes)
{
    Admission admission;
    if (!isStreamData(httpStatus)) {
        message.append(bytes);
        return admission;
    }
    admission.streamData = bytes;
    if (!delivered && !bytes.isEmpty()) {
        delivered = true;
        admission.firstData = true;
        openFor.start();
        healthTimer.start(std::chrono::milliseconds(streamTiming().healthyAfterMs));
    }
    return admission;
}

void StreamSupervisor::becomeHealthy()
{
    healthTimer.stop();
    if (healthy)
        return;
    healthy = true;
    backoff.reset();
    if (lost) {
        lost = false;
        emit backAgain();
    }
}

std::optional<qint64> StreamSupervisor::scheduleReconnect(StreamFailure failure)
{
    // A stream that held for the health time is healthy even when the event
    // loop had no time to say so before it ended.
    if (healthTimer.isActive() && openFor.elapsed() >= streamTiming().healthyAfterMs)
        becomeHealthy();
    healthTimer.stop();
    healthy = false;
    const std::optional<qint64> delay = backoff.delayAfter(failure);
    if (!delay) {
        reconnectTimer.stop();
        return delay;
    }
    const qint64 scaled = qRound64(*delay * streamTiming().delayScale);
    reconnectTimer.start(std::chrono::milliseconds(scaled));
    return scaled;
}

void StreamSupervisor::cancelReconnect()
{
    reconnectTimer.stop();
}

bool StreamSupervisor::reconnectPending() const
{
    return reconnectTimer.isActive();
}

bool StreamSupervisor::markLost()
{
    const bool first = !lost;
    lost = true;
    return first;
}
