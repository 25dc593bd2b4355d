// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// Timings of the stream that tests shrink to run the whole schedule in seconds.
// A stream session takes its copy when it is made and hands it to the pieces
// that keep time (the supervisor, the sleep watch, the stream request); the
// client itself never changes them.
struct StreamTiming
{
    qint64 stallTimeoutMs = 90'000; // no byte for this long: the stream is stalled
    double delayScale = 1.0;        // factor applied to every back-off wait
    // A stream open this long is healthy: the service's keep-alive interval.
    qint64 healthyAfterMs = 30'000;
    // The network must stay reachable this long before a waiting reconnect
    // goes at once: a link that drops again within it cuts nothing.
    qint64 settleMs = 3'000;
    // Wall-clock time running ahead of the monotonic clock by this much
    // between two looks means the machine slept.
    qint64 sleepJumpMs = 10'000;
    qint64 clockLookMs = 5'000; // how often the clocks are compared
};

// The timings the next stream session is made with: the one seam a test sets
// before it makes a window. Read only by StreamSession::of().
StreamTiming &timingForNewStreamSessions();
