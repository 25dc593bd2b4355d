#include "stream/streamsupervisor.h"

#include <QtMath>

StreamSupervisor::StreamSupervisor()
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &StreamSupervisor::reconnectDue);
}

void StreamSupervisor::beginAttempt()
{
    delivered = false;
    message.clear();
}

StreamSupervisor::Admission StreamSupervisor::admit(int httpStatus, const QByteArray &bytes)
{
    Admission admission;
    if (!isStreamData(httpStatus)) {
        message.append(bytes);
        return admission;
    }
    admission.data = true;
    if (!delivered && !bytes.isEmpty()) {
        delivered = true;
        backoff.reset();
        admission.firstData = true;
        admission.backAgain = lost;
        lost = false;
    }
    return admission;
}

std::optional<qint64> StreamSupervisor::scheduleReconnect(StreamFailure failure)
{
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
