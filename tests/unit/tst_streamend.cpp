// SPDX-License-Identifier: MIT
// How a stream reply's end is read and reported: its cause, the wait it
// calls for, the debug lines and the notification, and the service's message
// on a failed stream.
#include "stream/streamend.h"

#include <QtTest>

// Both enums are columns of endOfAStream_data() and pass through QVariant, which needs them
// declared as meta-types.
Q_DECLARE_METATYPE(StreamFailure)
Q_DECLARE_METATYPE(StreamEnd::Cause)

class StreamEndTest : public QObject
{
    Q_OBJECT

private slots:
    void endOfAStream_data();
    void endOfAStream();
    void endInAFewWords_data();
    void endInAFewWords();
    void endReport_data();
    void endReport();
    void serviceMessageIsCut();
    void serviceMessage_data();
    void serviceMessage();
};

// The status is looked at first: anything but 200 or 0 (no status received) makes the end an
// HttpStatus, whatever the error says. For 200 and 0 the error decides: none means the service
// closed the stream, a cancelled operation means a stall, and the other errors here are network
// errors. The failure column then picks the back-off schedule.
void StreamEndTest::endOfAStream_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<StreamEnd::Cause>("cause");
    QTest::addColumn<StreamFailure>("failure");

    // Even an orderly end counts as a network failure, so it gets the schedule whose first retry
    // comes at once.
    QTest::newRow("service ends a 200 stream")
        << 200 << QNetworkReply::NoError << StreamEnd::ClosedByService << StreamFailure::Network;
    QTest::newRow("connection dropped mid-stream")
        << 200 << QNetworkReply::RemoteHostClosedError << StreamEnd::NetworkError << StreamFailure::Network;
    QTest::newRow("connection refused, no status")
        << 0 << QNetworkReply::ConnectionRefusedError << StreamEnd::NetworkError << StreamFailure::Network;
    QTest::newRow("TLS handshake failed")
        << 0 << QNetworkReply::SslHandshakeFailedError << StreamEnd::NetworkError << StreamFailure::Network;
    // A reply that is aborted reports OperationCanceledError, so a cancellation is read as the
    // stall timer's work, with or without a status.
    QTest::newRow("silent stream cut by its timer")
        << 200 << QNetworkReply::OperationCanceledError << StreamEnd::Stalled << StreamFailure::Network;
    QTest::newRow("silent server before any status")
        << 0 << QNetworkReply::OperationCanceledError << StreamEnd::Stalled << StreamFailure::Network;
    // Refused is the kind for which the back-off gives no delay at all, so 401 and 403 end the
    // retries.
    QTest::newRow("401") << 401 << QNetworkReply::AuthenticationRequiredError << StreamEnd::HttpStatus
                         << StreamFailure::Refused;
    QTest::newRow("403") << 403 << QNetworkReply::ContentAccessDenied << StreamEnd::HttpStatus
                         << StreamFailure::Refused;
    // 420 and 429 share a kind, and so one failure count and the slowest schedule.
    QTest::newRow("420") << 420 << QNetworkReply::UnknownContentError << StreamEnd::HttpStatus
                         << StreamFailure::RateLimited;
    QTest::newRow("429") << 429 << QNetworkReply::UnknownContentError << StreamEnd::HttpStatus
                         << StreamFailure::RateLimited;
    QTest::newRow("500") << 500 << QNetworkReply::InternalServerError << StreamEnd::HttpStatus << StreamFailure::Http;
    QTest::newRow("503") << 503 << QNetworkReply::ServiceUnavailableError << StreamEnd::HttpStatus
                         << StreamFailure::Http;
    // A redirect that is not followed finishes without an error, just like a stream closed by the
    // service. Only the status tells the two apart.
    QTest::newRow("redirect, not followed")
        << 302 << QNetworkReply::NoError << StreamEnd::HttpStatus << StreamFailure::Http;
    // The service had already answered 503 when the timer struck, so the status outranks the
    // cancellation and the slower HTTP schedule applies.
    QTest::newRow("error status cut off by the timer")
        << 503 << QNetworkReply::OperationCanceledError << StreamEnd::HttpStatus << StreamFailure::Http;
}

void StreamEndTest::endOfAStream()
{
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(StreamEnd::Cause, cause);
    QFETCH(StreamFailure, failure);
    const StreamEnd end = classifyStreamEnd(status, error);
    QCOMPARE(end.cause, cause);
    QCOMPARE(end.failure, failure);
}

// The detail is added after a colon for network errors and HTTP statuses. The stall row passes
// "Operation canceled" and expects it to be left out, since the wait without data says more.
void StreamEndTest::endInAFewWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("expected");
    QTest::newRow("closed") << 200 << QNetworkReply::NoError << QString() << "The service closed the stream";
    QTest::newRow("network") << 0 << QNetworkReply::ConnectionRefusedError << "Connection refused"
                             << "Network error: Connection refused";
    QTest::newRow("stall") << 200 << QNetworkReply::OperationCanceledError << "Operation canceled"
                           << "Nothing arrived for 90 s";
    QTest::newRow("status with message") << 503 << QNetworkReply::ServiceUnavailableError << "Over capacity"
                                         << "HTTP status 503: Over capacity";
    // With no detail the colon goes too, so the text does not end in a dangling ": ".
    QTest::newRow("status without message")
        << 500 << QNetworkReply::InternalServerError << QString() << "HTTP status 500";
}

void StreamEndTest::endInAFewWords()
{
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    // The last argument is the stall timeout in milliseconds; 90000 comes out as "90 s" in the
    // stall row and has no effect on the others.
    QCOMPARE(describeStreamEnd(classifyStreamEnd(status, error), status, detail, 90000), expected);
}

// Each row gives the facts of one end and all that should come of it: the debug lines in order,
// whether the token was refused, and at most one of two notices. An empty noticeBody or
// stoppedBody means that notice must be absent, not present with an empty text.
void StreamEndTest::endReport_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error"); // QNetworkReply::NetworkError
    QTest::addColumn<QString>("networkError");
    QTest::addColumn<QUrl>("redirect");
    QTest::addColumn<QString>("serviceMessage");
    QTest::addColumn<qint64>("bodyLength"); // of which at most 4096 bytes were kept
    QTest::addColumn<qint64>("waitMs");     // -1: not reopened
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("tokenRefused");
    QTest::addColumn<QString>("noticeBody"); // empty: no lost-stream notification
    // An int rather than the enum, so that -1 can stand for a row without such a notice; it is not
    // compared there.
    QTest::addColumn<int>("noticeKind");
    QTest::addColumn<QString>("stoppedBody"); // after a refused token or time: empty, none

    QTest::newRow("network error, reconnecting")
        << 0 << int(QNetworkReply::ConnectionRefusedError) << "Connection refused" << QUrl() << QString() << qint64(0)
        << qint64(1000)
        << QStringList{"Stream ended: network error \"Connection refused\"", "Reconnecting the stream in 1000 ms."}
        << false << "Network error: Connection refused\nReconnecting by itself." << int(NotificationKind::StreamLost)
        << QString();
    // The same timeout is written as 90000 ms in the debug line and as 90 s in the notification.
    QTest::newRow("stalled") << 200 << int(QNetworkReply::OperationCanceledError) << "Operation canceled" << QUrl()
                             << QString() << qint64(0) << qint64(250)
                             << QStringList{"Stream ended: stalled, no byte for 90000 ms.",
                                            "Reconnecting the stream in 250 ms."}
                             << false << "Nothing arrived for 90 s\nReconnecting by itself."
                             << int(NotificationKind::StreamLost) << QString();
    // The "Unknown error" passed as the network error's text must not show anywhere, because this
    // end has no error. A wait of 0 ms is still a reconnection and gets its own line.
    QTest::newRow("closed by the service")
        << 200 << int(QNetworkReply::NoError) << "Unknown error" << QUrl() << QString() << qint64(0) << qint64(0)
        << QStringList{"Stream ended: the service closed it.", "Reconnecting the stream in 0 ms."} << false
        << "The service closed the stream\nReconnecting by itself." << int(NotificationKind::StreamLost) << QString();
    QTest::newRow("service message") << 503 << int(QNetworkReply::ServiceUnavailableError) << "Service Unavailable"
                                     << QUrl() << "Over capacity" << qint64(13) << qint64(5000)
                                     << QStringList{"Stream ended: HTTP status 503 \"Over capacity\"",
                                                    "Reconnecting the stream in 5000 ms."}
                                     << false << "HTTP status 503: Over capacity\nReconnecting by itself."
                                     << int(NotificationKind::StreamLost) << QString();
    // The note about the cut comes from the lengths alone: 5000 bytes arrived and 4096 were kept,
    // whatever the message's own size. It belongs to the debug line; the notification shows the
    // message without it.
    QTest::newRow("cut body") << 503 << int(QNetworkReply::ServiceUnavailableError) << "Service Unavailable" << QUrl()
                              << "xxxx" << qint64(5000) << qint64(5000)
                              << QStringList{"Stream ended: HTTP status 503 \"xxxx\" (cut: the first 4096 of 5000 "
                                             "bytes)",
                                             "Reconnecting the stream in 5000 ms."}
                              << false << "HTTP status 503: xxxx\nReconnecting by itself."
                              << int(NotificationKind::StreamLost) << QString();
    // The target's host takes the place of the body's text in both outputs. The path of the target
    // and the HTML stay out of them.
    QTest::newRow("redirect names the host, not the body")
        << 302 << int(QNetworkReply::NoError) << "Unknown error" << QUrl("https://elsewhere.example/2/user.json")
        << "<html>moved</html>" << qint64(18) << qint64(5000)
        << QStringList{"Stream ended: HTTP status 302 \"redirect to elsewhere.example\"",
                       "Reconnecting the stream in 5000 ms."}
        << false << "HTTP status 302: redirect to elsewhere.example\nReconnecting by itself."
        << int(NotificationKind::StreamLost) << QString();
    // A refused token yields the stopped notice instead of the lost one, and a single debug line:
    // neither a wait nor "not reopened" follows it.
    QTest::newRow("refused token: told by the refusal, not as a lost stream")
        << 401 << int(QNetworkReply::AuthenticationRequiredError) << "Host requires authentication" << QUrl()
        << "Could not authenticate with OAuth." << qint64(60) << qint64(-1)
        << QStringList{"Stream ended: HTTP status 401 \"Could not authenticate with OAuth.\""} << true << QString()
        << -1
        << "The service refused the stored access token. The stream starts again once 「authorize」 has authorized the "
           "account.";
    // The status and error are those of the row above; the service's message alone changes the
    // advice from authorizing again to setting the clock. storedTokenRefused is true here as well,
    // so that flag by itself does not mean the token is bad.
    QTest::newRow("refused time: the stream waits for its button")
        << 401 << int(QNetworkReply::AuthenticationRequiredError) << "Host requires authentication" << QUrl()
        << "Timestamp out of bounds." << qint64(40) << qint64(-1)
        << QStringList{"Stream ended: HTTP status 401 \"Timestamp out of bounds.\""} << true << QString() << -1
        << "The service refused the time of the stream's request. Once the system clock is right, press 「stream」.";
    // Unlike a 401, a 403 is told through lostNotice, but with the kind StreamStopped and the
    // button to press, because nothing will reopen the stream by itself.
    QTest::newRow("refused, not reopened")
        << 403 << int(QNetworkReply::ContentAccessDenied) << "Forbidden" << QUrl() << "Forbidden" << qint64(9)
        << qint64(-1)
        << QStringList{"Stream ended: HTTP status 403 \"Forbidden\"", "Stream not reopened: the service refused it."}
        << false << "HTTP status 403: Forbidden\nPress 「stream」 to try again." << int(NotificationKind::StreamStopped)
        << QString();
}

// What the window writes and shows when the stream ends, from the end's facts.
void StreamEndTest::endReport()
{
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(QString, networkError);
    QFETCH(QUrl, redirect);
    QFETCH(QString, serviceMessage);
    QFETCH(qint64, bodyLength);
    QFETCH(qint64, waitMs);
    QFETCH(QStringList, lines);
    QFETCH(bool, tokenRefused);
    QFETCH(QString, noticeBody);
    QFETCH(int, noticeKind);
    QFETCH(QString, stoppedBody);

    StreamEndFacts facts;
    facts.httpStatus = status;
    facts.error = QNetworkReply::NetworkError(error);
    facts.networkError = networkError;
    facts.redirectTarget = redirect;
    facts.serviceMessage = serviceMessage;
    facts.bodyLength = bodyLength;
    // Keeps the facts consistent, as a real BodyHead never holds more than its limit: a length of
    // 5000 gives 4096, a length of 13 stays 13.
    facts.bodyHeadSize = qMin<qint64>(bodyLength, BodyHead::defaultLimit);
    // Left unset for -1, which is how the report learns that the stream is not reopened. A wait of
    // 0 has to be set, hence >= and not >.
    if (waitMs >= 0)
        facts.reconnectWaitMs = waitMs;
    facts.stallTimeoutMs = 90000;
    facts.streamButtonLabel = QStringLiteral("「stream」");
    facts.authorizeButtonLabel = QStringLiteral("「authorize」");
    // No expected text holds a time of day, so the current time does for each row.
    facts.now = QDateTime::currentDateTimeUtc();

    const StreamEndReport report = streamEndReport(facts);
    QCOMPARE(report.debugLines, lines);
    QCOMPARE(report.storedTokenRefused, tokenRefused);
    // The refusal message has to be the service's own words, unchanged. It is compared only for a
    // refused token.
    if (tokenRefused)
        QCOMPARE(report.refusalMessage, serviceMessage);
    // Whether each notice exists is settled first; a failed QCOMPARE returns from the test, so the
    // blocks below run only when presence is as expected.
    QCOMPARE(bool(report.lostNotice), !noticeBody.isEmpty());
    QCOMPARE(bool(report.stoppedNotice), !stoppedBody.isEmpty());
    if (report.stoppedNotice) {
        QCOMPARE(report.stoppedNotice->kind, NotificationKind::StreamStopped);
        QCOMPARE(report.stoppedNotice->body, stoppedBody);
    }
    // The summary is "Stream lost" for both kinds this notice can have here, so the kind is what
    // separates a stream that reconnects from one that stays stopped.
    if (report.lostNotice) {
        QCOMPARE(int(report.lostNotice->kind), noticeKind);
        QCOMPARE(report.lostNotice->summary, QStringLiteral("Stream lost"));
        QCOMPARE(report.lostNotice->body, noticeBody);
    }
}

// The head keeps the first bytes up to its limit while the length goes on counting. With a limit
// of 8, "0123" fits whole, "4567890" gives only its first four bytes and "abc" none, yet the
// length is 4 + 7 + 3 = 14.
void StreamEndTest::serviceMessageIsCut()
{
    BodyHead body(8);
    body.append("0123");
    body.append("4567890");
    body.append("abc");
    QCOMPARE(body.head(), QByteArray("01234567"));
    QCOMPARE(body.length(), 14);
    QVERIFY(body.isCut());
    // Clearing has to reset the count along with the bytes. With the old 14 left in place, a body
    // of five bytes would still be reported as cut.
    body.clear();
    body.append("short");
    QCOMPARE(body.head(), QByteArray("short"));
    QVERIFY(!body.isCut());
}

// An error text is taken out of JSON or XML when there is one; otherwise the body itself is the
// message, without the white space at its end.
void StreamEndTest::serviceMessage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("JSON error") << QByteArray(R"({"error":"Exceeded connection limit for user"})")
                                << QStringLiteral("Exceeded connection limit for user");
    QTest::newRow("XML error") << QByteArray("<hash><error>Could not authenticate with OAuth.</error></hash>")
                               << QStringLiteral("Could not authenticate with OAuth.");
    QTest::newRow("plain text") << QByteArray("Service Unavailable\r\n") << QStringLiteral("Service Unavailable");
    // This is valid JSON but has no "error" member, so it comes back whole as plain text, less its
    // line end. The "\r\n" is a separate literal because a raw string would keep the backslashes
    // as characters.
    QTest::newRow("message-like JSON") << QByteArray(R"({"text":"down #skirmish"})"
                                                     "\r\n")
                                       << QStringLiteral(R"({"text":"down #skirmish"})");
    QTest::newRow("empty") << QByteArray() << QString();
}

void StreamEndTest::serviceMessage()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    // Uses the default limit, which is far above the length of these bodies, so none of them is
    // cut before it is read.
    BodyHead head;
    head.append(body);
    QCOMPARE(head.message(), message);
}

// The class with Q_OBJECT lives in a .cpp file, so moc's output has to be included after it;
// otherwise its meta-object is undefined at link time.
QTEST_MAIN(StreamEndTest)
#include "tst_streamend.moc"
