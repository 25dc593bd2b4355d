// SPDX-License-Identifier: MIT
#include "stream/streamend.h"

#include "base/logging.h"
#include "net/requestoutcome.h"

#include <QCoreApplication>

// Turns the end of a stream reply into what the window logs and shows. classifyStreamEnd() derives
// a cause and a failure kind from the status and the network error, and the failure kind is what
// StreamBackoff chooses a wait by. BodyHead meanwhile keeps the start of a body that is not stream
// data, for the service's message. streamEndReport() joins these facts into debug lines and at
// most one notice, either stoppedNotice or lostNotice, and streamBackNotice() words the recovery.
bool isStreamData(int httpStatus)
{
    return serviceAccepted(httpStatus);
}

StreamEnd classifyStreamEnd(int httpStatus, QNetworkReply::NetworkError error)
{
    // The status is looked at before the error, because Qt also sets an error for a reply with a
    // failing HTTP status; a 503 would otherwise pass as a network failure and be retried far
    // sooner. Status 0 goes on to the error checks.
    if (httpStatus != 0 && !isStreamData(httpStatus)) {
        StreamFailure failure = StreamFailure::Http;
        if (httpStatus == 401 || httpStatus == 403)
            failure = StreamFailure::Refused;
        else if (httpStatus == 420 || httpStatus == 429)
            failure = StreamFailure::RateLimited;
        return {StreamEnd::HttpStatus, failure};
    }
    // Has to come before the general error check, which a cancelled reply would satisfy too.
    if (error == QNetworkReply::OperationCanceledError)
        return {StreamEnd::Stalled, StreamFailure::Network};
    if (error != QNetworkReply::NoError)
        return {StreamEnd::NetworkError, StreamFailure::Network};
    // A 2xx reply without an error still counts as a network failure, so the stream reopens on the
    // short schedule.
    return {StreamEnd::ClosedByService, StreamFailure::Network};
}

QString describeStreamEnd(const StreamEnd &end, int httpStatus, const QString &detail, qint64 stallTimeoutMs)
{
    switch (end.cause) {
    case StreamEnd::ClosedByService:
        return QCoreApplication::translate("Notification", "The service closed the stream");
    case StreamEnd::NetworkError:
        return QCoreApplication::translate("Notification", "Network error: %1").arg(detail);
    case StreamEnd::Stalled:
        // Divided as a floating-point number, so 2500 ms reads 2.5 s.
        return QCoreApplication::translate("Notification", "Nothing arrived for %1 s").arg(stallTimeoutMs / 1000.0);
    case StreamEnd::HttpStatus:
        break;
    }
    // An empty body or message leaves no text to quote, and the colon is dropped with it.
    if (detail.isEmpty())
        return QCoreApplication::translate("Notification", "HTTP status %1").arg(httpStatus);
    return QCoreApplication::translate("Notification", "HTTP status %1: %2").arg(httpStatus).arg(detail);
}

BodyHead::BodyHead(qsizetype limit) : limit(limit) {}

void BodyHead::append(const QByteArray &bytes)
{
    // Counts every byte, also those not kept, so that isCut() can compare the two.
    total += bytes.size();
    // With a limit of 4096 and 4000 bytes kept, a portion of 200 adds 96; the length becomes 4200.
    // Later portions only add to the length.
    if (kept.size() < limit)
        kept += bytes.left(limit - kept.size());
}

void BodyHead::clear()
{
    kept.clear();
    total = 0;
}

QString BodyHead::message() const
{
    // A cut document may not parse; its head is shown as it stands.
    return serviceErrorMessage(kept, QString::fromUtf8(kept).trimmed());
}

StreamEndReport streamEndReport(const StreamEndFacts &facts)
{
    StreamEndReport report;
    report.end = classifyStreamEnd(facts.httpStatus, facts.error);
    const StreamEnd &end = report.end;
    // The network layer's words, or the service's: its message, or where it
    // redirected the stream (which is not followed).
    QString detail = facts.networkError;
    // For an HTTP status the service's own words replace the network layer's. A redirect is named
    // by its target's host alone, which leaves the path and query out of the log and the notice.
    if (end.cause == StreamEnd::HttpStatus) {
        detail = facts.redirectTarget.isValid() ? QStringLiteral("redirect to %1").arg(facts.redirectTarget.host())
                                                : facts.serviceMessage;
    }
    switch (end.cause) {
    case StreamEnd::ClosedByService:
        report.debugLines << QStringLiteral("Stream ended: the service closed it.");
        break;
    case StreamEnd::NetworkError:
        report.debugLines << debugLine("Stream ended: network error", detail);
        break;
    case StreamEnd::Stalled:
        report.debugLines << QStringLiteral("Stream ended: stalled, no byte for %1 ms.").arg(facts.stallTimeoutMs);
        break;
    case StreamEnd::HttpStatus:
        // Only the head of the body is kept, so the cut is noted here.
        if (facts.bodyLength > facts.bodyHeadSize)
            report.debugLines << debugLine("Stream ended: HTTP status", facts.httpStatus, detail,
                                           qUtf8Printable(cutNote(facts.bodyHeadSize, facts.bodyLength)));
        else
            report.debugLines << debugLine("Stream ended: HTTP status", facts.httpStatus, detail);
        break;
    }

    // This line is added before the token check, so a wait that was passed in is logged on both
    // paths.
    if (facts.reconnectWaitMs)
        report.debugLines << QStringLiteral("Reconnecting the stream in %1 ms.").arg(*facts.reconnectWaitMs);
    // A refused token is reported through stoppedNotice alone: the early return leaves lostNotice
    // empty, so the user is not told of the same end twice.
    if (refusesStoredToken(facts.httpStatus)) {
        report.storedTokenRefused = true;
        report.refusalMessage = detail;
        // The verdict decides the advice below: a clock that is off calls for the stream button, a
        // token that was turned down for new authorization.
        report.refusedTime = refusedTimeOf(detail, facts.serviceTime, facts.now);
        const QString why = report.refusedTime.clockSkew
            ? QCoreApplication::translate("Notification",
                                          "The service refused the time of the stream's request. Once the system "
                                          "clock is right, press %1.")
                  .arg(facts.streamButtonLabel)
            : QCoreApplication::translate("Notification",
                                          "The service refused the stored access token. The stream starts again "
                                          "once %1 has authorized the account.")
                  .arg(facts.authorizeButtonLabel);
        report.stoppedNotice = DesktopNotification{NotificationKind::StreamStopped,
                                                   notificationSummary(NotificationKind::StreamStopped), why, 0};
        return report;
    }
    // Reached only by an end that did not refuse the token and yet has no wait.
    if (!facts.reconnectWaitMs)
        report.debugLines << QStringLiteral("Stream not reopened: the service refused it.");
    const QString cause = describeStreamEnd(end, facts.httpStatus, detail, facts.stallTimeoutMs);
    // Kind and text follow the wait, but the summary is that of a lost stream in both cases. With
    // a wait the notice promises a reconnect; without one it names the button to press.
    report.lostNotice = DesktopNotification{
        facts.reconnectWaitMs ? NotificationKind::StreamLost : NotificationKind::StreamStopped,
        notificationSummary(NotificationKind::StreamLost),
        facts.reconnectWaitMs ? QCoreApplication::translate("Notification", "%1\nReconnecting by itself.").arg(cause)
                              : QCoreApplication::translate("Notification", "%1\nPress %2 to try again.")
                                    .arg(cause, facts.streamButtonLabel),
        0};
    return report;
}

DesktopNotification streamBackNotice(qint64 outageMs)
{
    // The length is worded by outageLength(), so 252000 ms appears as "4 min 12 s".
    return DesktopNotification{NotificationKind::StreamBack, notificationSummary(NotificationKind::StreamBack),
                               QCoreApplication::translate("Notification",
                                                           "The timeline is live again after %1. Posts of that "
                                                           "time may be missing from it.")
                                   .arg(outageLength(outageMs)),
                               0};
}
