// SPDX-License-Identifier: MIT
#include "stream/streamend.h"

#include "net/requestoutcome.h"

#include <QCoreApplication>

bool isStreamData(int httpStatus)
{
    return httpStatus >= 200 && httpStatus < 300;
}

StreamEnd classifyStreamEnd(int httpStatus, QNetworkReply::NetworkError error)
{
    if (httpStatus != 0 && !isStreamData(httpStatus)) {
        StreamFailure failure = StreamFailure::Http;
        if (httpStatus == 401 || httpStatus == 403)
            failure = StreamFailure::Refused;
        else if (httpStatus == 420 || httpStatus == 429)
            failure = StreamFailure::RateLimited;
        return {StreamEnd::HttpStatus, failure};
    }
    if (error == QNetworkReply::OperationCanceledError)
        return {StreamEnd::Stalled, StreamFailure::Network};
    if (error != QNetworkReply::NoError)
        return {StreamEnd::NetworkError, StreamFailure::Network};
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
        return QCoreApplication::translate("Notification", "Nothing arrived for %1 s").arg(stallTimeoutMs / 1000.0);
    case StreamEnd::HttpStatus:
        break;
    }
    if (detail.isEmpty())
        return QCoreApplication::translate("Notification", "HTTP status %1").arg(httpStatus);
    return QCoreApplication::translate("Notification", "HTTP status %1: %2").arg(httpStatus).arg(detail);
}

BodyHead::BodyHead(qsizetype limit) : limit(limit) {}

void BodyHead::append(const QByteArray &bytes)
{
    total += bytes.size();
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
