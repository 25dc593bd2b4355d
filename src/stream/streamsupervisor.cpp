// SPDX-License-Identifier: MIT
#include "stream/streamsupervisor.h"

#include <QDateTime>
#include <QtMath>

// Carries one stream across many requests: it sorts reply bytes, decides when a stream has held
// long enough, and times the next attempt after an end. An attempt runs from beginAttempt through
// admit, whose first stream bytes start the health timer, to either becomeHealthy or
// scheduleReconnect. The outage flags these methods share decide whether a returning network may
// cut a wait. ResumeWatch stands apart and compares two clocks to notice a sleep.
StreamSupervisor::StreamSupervisor(const StreamTiming &timing) : times(timing)
{
    reconnectTimer.setSingleShot(true);
    connect(&reconnectTimer, &QTimer::timeout, this, &StreamSupervisor::reconnectDue);
    healthTimer.setSingleShot(true);
    connect(&healthTimer, &QTimer::timeout, this, &StreamSupervisor::becomeHealthy);
    settleTimer.setSingleShot(true);
    connect(&settleTimer, &QTimer::timeout, this, &StreamSupervisor::networkBack);
}

void StreamSupervisor::beginAttempt()
{
    delivered = false;
    healthy = false;
    healthTimer.stop();
    message.clear();
    // The mark moves to the attempt now starting and is then cleared, so the attempt after this
    // one does not inherit it.
    attemptWasCut = cutSent;
    cutSent = false;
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
        // Fixed at the first bytes, though only becomeHealthy reports it: lost at 0 s, bytes at 40
        // s and healthy at 70 s gives 40000.
        if (lost)
            outageMs = lostFor.elapsed();
        healthTimer.start(std::chrono::milliseconds(times.healthyAfterMs));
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
    cutThisOutage = false;
    attemptWasCut = false;
    if (lost) {
        lost = false;
        emit backAgain(outageMs);
    }
}

std::optional<qint64> StreamSupervisor::scheduleReconnect(StreamFailure failure)
{
    // A stream that held for the health time is healthy even when the event
    // loop had no time to say so before it ended.
    if (healthTimer.isActive() && openFor.elapsed() >= times.healthyAfterMs)
        becomeHealthy();
    healthTimer.stop();
    healthy = false;
    // An attempt sent early by the network's return counts for nothing when
    // it fails the same way: the wait it cut comes again, not a longer one.
    const bool again = attemptWasCut && failure == StreamFailure::Network;
    attemptWasCut = false;
    const std::optional<qint64> delay = again ? std::optional<qint64>(waitMs) : backoff.delayAfter(failure);
    if (!delay) {
        reconnectTimer.stop();
        waitingFor.reset();
        return delay;
    }
    waitingFor = failure;
    // Kept unscaled, because a repeated wait is scaled again below: with a factor of 0.01, 20000
    // stays here and the timer gets 200.
    waitMs = *delay;
    const qint64 scaled = qRound64(*delay * times.delayScale);
    reconnectTimer.start(std::chrono::milliseconds(scaled));
    return scaled;
}

void StreamSupervisor::cancelReconnect()
{
    reconnectTimer.stop();
    cutSent = false;
}

bool StreamSupervisor::reconnectPending() const
{
    return reconnectTimer.isActive();
}

bool StreamSupervisor::reconnectNow()
{
    if (!reconnectTimer.isActive())
        return false;
    // Emitting the signal does not stop the timer; left running, it would fire the same reconnect
    // a second time.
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
    // Starting a running timer restarts it, so each reachable report begins the settle time anew.
    settleTimer.start(std::chrono::milliseconds(times.settleMs));
}

void StreamSupervisor::networkBack()
{
    // waitingFor keeps its value after a reconnect has gone, so the timer tells whether a wait is
    // still there to cut.
    if (!reconnectTimer.isActive() || waitingFor != StreamFailure::Network || cutThisOutage)
        return;
    cutThisOutage = true;
    // Set before reconnectNow, whose signal can lead straight into beginAttempt, where the mark is
    // read.
    cutSent = true;
    reconnectNow();
}

bool StreamSupervisor::markLost()
{
    const bool first = !lost;
    // Later failures of the same outage leave the clock alone, so it measures from the first loss.
    if (first)
        lostFor.start();
    lost = true;
    return first;
}

ResumeWatch::ResumeWatch(const StreamTiming &timing, QObject *parent) : QObject(parent), sleepJumpMs(timing.sleepJumpMs)
{
    monotonic.start();
    connect(&timer, &QTimer::timeout, this, [this] { look(QDateTime::currentMSecsSinceEpoch(), monotonic.elapsed()); });
    timer.start(std::chrono::milliseconds(timing.clockLookMs));
}

void ResumeWatch::look(qint64 wallMs, qint64 monotonicMs)
{
    std::optional<qint64> slept;
    if (wallBefore)
        slept = sleptBetween(*wallBefore, monotonicBefore, wallMs, monotonicMs, sleepJumpMs);
    // Both readings move on even after a sleep was found, so one sleep is reported once.
    wallBefore = wallMs;
    monotonicBefore = monotonicMs;
    if (slept)
        emit resumed(*slept);
}
