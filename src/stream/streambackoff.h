// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// How a stream attempt failed, as far as the wait before the next one goes.
enum class StreamFailure {
    Network,     // a network error, a stall, or the service closing the stream
    Http,        // an HTTP error status
    RateLimited, // HTTP 420 or 429
    Refused      // HTTP 401 or 403: retrying cannot help, the user has to act
};

// The waits between stream attempts, as the service asks its streaming clients
// to keep them: network failures reconnect at once, then 250 ms longer after
// each failed attempt up to 16 s; HTTP errors wait 5 s, doubling up to 320 s;
// rate limits wait 60 s, doubling. Each kind counts its own failures; the first
// byte of a stream resets them all.
class StreamBackoff
{
public:
    static constexpr qint64 networkStepMs = 250;
    static constexpr qint64 networkMaxMs = 16'000;
    static constexpr qint64 httpFirstMs = 5'000;
    static constexpr qint64 httpMaxMs = 320'000;
    static constexpr qint64 rateLimitedFirstMs = 60'000;
    // Rate limits have no ceiling of their own; a day keeps the doubling finite.
    static constexpr qint64 rateLimitedMaxMs = 86'400'000;

    // Counts one failed attempt; returns the wait before the next one, or
    // nothing when there must be no next attempt.
    std::optional<qint64> delayAfter(StreamFailure failure);
    void reset();

    // The most attempts that a peer failing every attempt can see within
    // spanMs (the first at 0), the attempts failing by turns as `failures`
    // says: the schedule's budget that flapping never exceeds.
    static int mostAttemptsWithin(qint64 spanMs, const QList<StreamFailure> &failures);

private:
    int networkFailures = 0;
    int httpFailures = 0;
    int rateLimitedFailures = 0;
};

// How long the machine slept between two looks at both clocks: the wall
// clock went on during the sleep, the monotonic one did not. Nothing when
// the two moved alike (within sleepJumpMs).
std::optional<qint64> sleptBetween(qint64 wallBeforeMs, qint64 monotonicBeforeMs, qint64 wallNowMs,
                                   qint64 monotonicNowMs, qint64 sleepJumpMs);

// An outage's length for the user: "4 min 12 s", "45 s", "2 h 5 min".
QString outageLength(qint64 ms);
