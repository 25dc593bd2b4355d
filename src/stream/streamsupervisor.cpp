// SPDX-License-Identifier: MIT
#include "stream/streamsupervisor.h"

#include <QDateTime>
#include <QtMath>

StreamSupervisor::StreamSupervisor()
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &StreamSupervisor::reconnectDue);
    healthTimer.setSingleShot(true);
    connect(&healthTimer, &QTimer::timeout, this, &StreamSupervisor::becomeHealthy);
    settleTimer.setSingleShot(true);
    connect(&settleTimer, &QTimer::timeout, this, &StreamSupervisor::reconnectNow);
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
        if (lost)
            outageMs = lostFor.elapsed();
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
        emit backAgain(outageMs);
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

bool StreamSupervisor::reconnectNow()
{
    if (!reconnectTimer.isActive())
        return false;
    reconnectTimer.stop();
    emit reconnectDue();
    return true;
}

void StreamSupervisor::networkReachable(bool reachable)
{
    if (!reachable) {
        settleTimer.stop();
        return;
    }
    settleTimer.start(std::chrono::milliseconds(streamTiming().settleMs));
}

bool StreamSupervisor::markLost()
{
    const bool first = !lost;
    if (first)
        lostFor.start();
    lost = true;
    return first;
}

ResumeWatch::ResumeWatch(QObject *parent) : QObject(parent)
{
    monotonic.start();
    connect(&timer, &QTimer::timeout, this, [this] { look(QDateTime::currentMSecsSinceEpoch(), monotonic.elapsed()); });
    timer.start(std::chrono::milliseconds(streamTiming().clockLookMs));
}

void ResumeWatch::look(qint64 wallMs, qint64 monotonicMs)
{
    std::optional<qint64> slept;
    if (wallBefore)
        slept = sleptBetween(*wallBefore, monotonicBefore, wallMs, monotonicMs, streamTiming().sleepJumpMs);
    wallBefore = wallMs;
    monotonicBefore = monotonicMs;
    if (slept)
        emit resumed(*slept);
}
