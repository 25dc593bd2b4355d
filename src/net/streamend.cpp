/*
 * Sorts the end of a stream into how it ended and what kind of failure that is, and keeps the head
 * of a reply body from which message() draws its text. BodyHead counts the bytes of each append()
 * but stores them only up to its limit.
 */
#include "net/streamend.h"

#include "net/postoutcome.h"

bool isStreamData(int httpStatus)
{
    return httpStatus >= 200 && httpStatus < 300;
}

StreamEnd classifyStreamEnd(int httpStatus, QNetworkReply::NetworkError error)
{
    // The status goes first because Qt also sets an error for a 4xx or 5xx reply: 429 must come
    // out as RateLimited, not as a network error. A status of 0 leaves the decision to the error.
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

BodyHead::BodyHead(qsizetype limit) : limit(limit) {}

void BodyHead::append(const QByteArray &bytes)
{
    total += bytes.size();
    // With a limit of 10 and 8 bytes kept, a block of 5 adds 2 here and 5 to the total.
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
