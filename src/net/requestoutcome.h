// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

// Whether the service took a request: an HTTP status of the 2xx range.
bool serviceAccepted(int httpStatus);
// Whether the service refused the stored access token pair (or the time
// stamp of the request signed with it): 401 on a request signed with the pair,
// the stream's as well as any other.
bool refusesStoredToken(int httpStatus);

// The service's own words for a refused request: the <error> element of its XML
// error document, the "error" member (or the first of its "errors") of its JSON
// one, the error_description of a form-encoded OAuth error, or a short plain
// text body as it stands; else the fallback (the network layer's description).
QString serviceErrorMessage(const QByteArray &body, const QString &fallback);

// What became of one finished request, from the facts of its reply.
struct RequestOutcome
{
    enum Kind {
        Accepted,    // 2xx
        Refused,     // any other status outside 2xx, with the service's message
        Redirected,  // a 3xx pointing elsewhere: signed requests follow no redirect
        TimedOut,    // nothing moved for the whole transfer timeout
        TooLarge,    // a body past the ceiling, read no further
        NetworkError // no HTTP answer: connection, TLS, proxy...
    };
    Kind kind = Accepted;
    int httpStatus = 0;
    QString message;      // the service's message, or the network layer's; the debug output's words
    QString shownMessage; // a timeout or a cut reply in the user's language (else message)
    QString redirectHost; // the host a redirect points to

    bool failed() const { return kind != Accepted; }
    // For the user: 401 Could not authenticate with OAuth., 302 redirect to
    // other.example, timed out after 30 s, network error Connection refused,
    // reply of 524288000 bytes too large, read no further.
    QString describe() const;
};

// The service refused a post because it holds the same text already (403
// "Status is a duplicate."): the post is on the service.
bool refusedAsDuplicate(const RequestOutcome &outcome);

// What the user is told of a post the service did not take: its refusal with
// the service's message, or why it did not reach the service.
DesktopNotification postNotSentNotice(const RequestOutcome &outcome);

// The facts of a finished reply that decide its outcome.
struct ReplyFacts
{
    int httpStatus = 0; // 0: no HTTP answer
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool timedOut = false;
    int timeoutMs = 0;
    qint64 cutBodyBytes = 0;       // a body cut off at the ceiling: its length (or what had come)
    bool cutBodyAnnounced = false; // whether that length is the announced one
    QUrl redirectTarget;           // resolved against the request's URL
    QByteArray body;
};

RequestOutcome requestOutcome(const ReplyFacts &facts);

// The outcome as the items of a debug line: 401 "Could not authenticate with
// OAuth.", 302 redirect to "other.example", timed out after 30 s, network
// error "Connection refused". A long message is cut.
QDebug operator<<(QDebug debug, const RequestOutcome &outcome);
ReplyFacts replyFacts(QNetworkReply *reply, const QByteArray &body);

// A refusal of the request's time stamp: the service says so ("Timestamp out
// of bounds."), or its clock (the reply's Date header) is further from ours
// than the service allows.
bool clockSkewRefusal(const QString &serviceMessage, const QDateTime &serviceTime, const QDateTime &now);
// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); invalid when it is none.
QDateTime httpDate(const QByteArray &value);
// The service's time from a reply's Date header; invalid when it has none.
QDateTime serviceTimeOf(QNetworkReply *reply);
