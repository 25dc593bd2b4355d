// SPDX-License-Identifier: MIT
#include "stream/streambackoff.h"

#include <algorithm>

namespace {

// first * 2^failures, held at the ceiling (and never shifted past it).
qint64 doubled(qint64 first, int failures, qint64 ceiling)
{
    qint64 delay = first;
    for (int i = 0; i < failures && delay < ceiling; ++i)
        delay *= 2;
    return std::min(delay, ceiling);
}

} // namespace

std::optional<qint64> StreamBackoff::delayAfter(StreamFailure failure)
{
    switch (failure) {
    case StreamFailure::Network: {
        const qint64 delay = std::min(networkStepMs * networkFailures, networkMaxMs);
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

StreamTiming &streamTiming()
{
    static StreamTiming timing;
    return timing;
}
