// SPDX-License-Identifier: MIT
#include "stream/streambackoff.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// first * 2^failures, held at the ceiling (and never shifted past it).
qint64 doubled(qint64 first, int failures, qint64 ceiling)
{
    qint64 delay = first;
    // With 5000 and a ceiling of 320000, six failures give exactly 320000, and a seventh changes
    // nothing because the loop has stopped.
    for (int i = 0; i < failures && delay < ceiling; ++i)
        delay *= 2;
    return std::min(delay, ceiling);
}

} // namespace

std::optional<qint64> StreamBackoff::delayAfter(StreamFailure failure)
{
    switch (failure) {
    case StreamFailure::Network: {
        // The first failure waits 0 ms, the second 250, the third 500; from the 65th on it is
        // 16000.
        const qint64 delay = std::min(networkStepMs * networkFailures, networkMaxMs);
        // The count stops growing once the ceiling is reached, so a long outage cannot overflow
        // it.
        if (delay < networkMaxMs)
            ++networkFailures;
        return delay;
    }
    case StreamFailure::Http: {
        const qint64 delay = doubled(httpFirstMs, httpFailures, httpMaxMs);
        if (delay < httpMaxMs)
            ++httpFailures;
        return delay;
    }
    case StreamFailure::RateLimited: {
        const qint64 delay = doubled(rateLimitedFirstMs, rateLimitedFailures, rateLimitedMaxMs);
        if (delay < rateLimitedMaxMs)
            ++rateLimitedFailures;
        return delay;
    }
    case StreamFailure::Refused:
        break;
    }
    return std::nullopt;
}

void StreamBackoff::reset()
{
    networkFailures = 0;
    httpFailures = 0;
    rateLimitedFailures = 0;
}

int StreamBackoff::mostAttemptsWithin(qint64 spanMs, const QList<StreamFailure> &failures)
{
    // An empty list would make the modulo below divide by zero; only the first attempt counts
    // then.
    if (failures.isEmpty())
        return 1;
    StreamBackoff backoff;
    int attempts = 1;
    qint64 at = 0;
    for (int i = 0;; ++i) {
        // The list is repeated from its start when it runs out. For network failures alone within
        // 1000 ms, the attempts fall at 0, 0, 250 and 750; the next would be at 1500, so the
        // result is 4.
        const std::optional<qint64> wait = backoff.delayAfter(failures.at(i % failures.size()));
        if (!wait || at + *wait > spanMs)
            return attempts;
        at += *wait;
        ++attempts;
    }
}

std::optional<qint64> sleptBetween(qint64 wallBeforeMs, qint64 monotonicBeforeMs, qint64 wallNowMs,
                                   qint64 monotonicNowMs, qint64 sleepJumpMs)
{
    // If the wall clock moved 60000 ms and the monotonic one 1000, the gap is 59000. A wall clock
    // set back makes it negative, which a positive sleepJumpMs rejects.
    const qint64 gap = (wallNowMs - wallBeforeMs) - (monotonicNowMs - monotonicBeforeMs);
    if (gap < sleepJumpMs)
        return std::nullopt;
    return gap;
}

QString outageLength(qint64 ms)
{
    // Rounds to the nearest second before the unit is chosen, so 59500 ms reads "1 min 0 s", not
    // "60 s". A negative length becomes 0.
    const qint64 seconds = qMax<qint64>(0, (ms + 500) / 1000);
    if (seconds < 60)
        return QCoreApplication::translate("Notification", "%1 s").arg(seconds);
    if (seconds < 3600)
        return QCoreApplication::translate("Notification", "%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QCoreApplication::translate("Notification", "%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}
