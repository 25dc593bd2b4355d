// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"
#include "net/tokenrefusal.h"
#include "stream/streambackoff.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Only a body with a 2xx status is stream data. Anything else the service
// sends (an error page, a JSON error that may look like a message) is its
// message about the failure.
bool isStreamData(int httpStatus);

// Why a stream reply ended, and what that means for the next attempt.
struct StreamEnd
{
    enum Cause {
        ClosedByService, // a 2xx stream that the service ended
        NetworkError,    // the connection failed or broke
        Stalled,         // nothing arrived for the stall timeout (the request's transfer timeout)
        HttpStatus       // the service answered with a status other than 2xx
    };
    Cause cause;
    StreamFailure failure;
};

// httpStatus is 0 when no status line arrived. The stream's transfer timeout is
// the only thing that cancels the current stream reply (a replaced stream is
// disconnected before it is cut off), so a cancelled reply has stalled.
StreamEnd classifyStreamEnd(int httpStatus, QNetworkReply::NetworkError error);

// The cause in a few words for the user: "Network error: ...", "HTTP status
// 503: <the service's message>", the stall timeout, or the service's close.
// detail is the network layer's text for a network error and the service's
// message for an HTTP status.
QString describeStreamEnd(const StreamEnd &end, int httpStatus, const QString &detail, qint64 stallTimeoutMs);

// The first bytes of a body that is not stream data, and its full length: the
// service's message is reported, never the whole of a body of any size.
class BodyHead
{
public:
    static constexpr qsizetype defaultLimit = 4096;

    explicit BodyHead(qsizetype limit = defaultLimit);
    void append(const QByteArray &bytes);
    void clear();

    const QByteArray &head() const { return kept; }
    qint64 length() const { return total; }
    bool isCut() const { return total > kept.size(); }

    // The service's message for a report: the "error" text of a JSON or XML
    // error document, else the head itself as text.
    QString message() const;

private:
    QByteArray kept;
    qint64 total = 0;
    qsizetype limit;
};

// What is known when the current stream ends.
struct StreamEndFacts
{
    int httpStatus = 0; // 0: no status line arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString networkError;    // the network layer's words
    QUrl redirectTarget;     // resolved against the stream's URL; empty when none
    QString serviceMessage;  // the service's message in a body that is not stream data
    qint64 bodyHeadSize = 0; // how much of that body was kept, and its whole length
    qint64 bodyLength = 0;
    std::optional<qint64> reconnectWaitMs; // nothing: the stream is not reopened
    qint64 stallTimeoutMs = 0;
    QString streamButtonLabel;    // the stream button as the window shows it
    QString authorizeButtonLabel; // the same for the authorize button
    QDateTime serviceTime;        // the reply's Date; invalid when it has none
    QDateTime now;
};

// What the window does with an end: the debug lines in their order; whether
// the service refused the stored token (told once by the stored-token
// refusal, with refusalMessage and refusedTime, the verdict on the clock that
// stoppedNotice follows too, instead of a lost stream) and then
// stoppedNotice, which takes the place of a "reconnecting" bubble of the
// outage; otherwise lostNotice: a stream that reconnects by itself is told
// at the first end of an outage (kind StreamLost), one that waits for the
// stream button at every such end (kind StreamStopped).
struct StreamEndReport
{
    StreamEnd end;
    QStringList debugLines;
    bool storedTokenRefused = false;
    QString refusalMessage;
    RefusedTime refusedTime;
    std::optional<DesktopNotification> stoppedNotice;
    std::optional<DesktopNotification> lostNotice;
};

StreamEndReport streamEndReport(const StreamEndFacts &facts);

// The stream held again after an outage of outageMs: when it came back, and
// that the timeline may lack the posts of that time.
DesktopNotification streamBackNotice(qint64 outageMs);
