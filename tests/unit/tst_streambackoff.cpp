// SPDX-License-Identifier: MIT
// The stream's back-off schedule, how a stream reply's end is read, the
// service's message on a failed stream, what outlives one stream reply (the
// outage and when it ends), and the stream request's stall timer.
#include "stream/streambackoff.h"
#include "stream/streamend.h"
#include "stream/streamrequest.h"
#include "stream/streamsupervisor.h"
#include "support/pastdue.h"
#include "support/scopedoverride.h"

#include <QSignalSpy>
#include <QtTest>

using Delays = QList<qint64>;

Q_DECLARE_METATYPE(StreamFailure)
Q_DECLARE_METATYPE(StreamEnd::Cause)

namespace {

Delays delaysAfter(StreamBackoff &backoff, const QList<StreamFailure> &failures)
{
    Delays delays;
    for (StreamFailure failure : failures)
        delays.append(backoff.delayAfter(failure).value_or(-1));
    return delays;
}

} // namespace

class StreamBackoffTest : public QObject
{
    Q_OBJECT

private slots:
    void schedule_data();
    void schedule();
    void longRunsStayAtTheirCeiling_data();
    void longRunsStayAtTheirCeiling();
    void resetStartsEveryKindAgain();
    void endOfAStream_data();
    void endOfAStream();
    void endInAFewWords_data();
    void endInAFewWords();
    void endReport_data();
    void endReport();
    void serviceMessageIsCut();
    void serviceMessage_data();
    void serviceMessage();
    void onlyA2xxBodyIsStreamData_data();
    void onlyA2xxBodyIsStreamData();
    void streamIsBackOnlyOnceItHeld();
    void streamThatHeldIsHealthyEvenIfItsTimerWasLate();
    void healthClock_data();
    void healthClock();
    void streamRequestIsCutOffWhenItStalls();
    void oneReconnectIsPending();
    void refusalCancelsThePendingReconnect();
    void delaysAreScaled();
    void reachableNetworkCutsTheWaitOnceSettled();
    void outageLengthComesWithTheReturn();
    void outageInAFewWords_data();
    void outageInAFewWords();
    void sleepIsAJumpBetweenTheClocks_data();
    void sleepIsAJumpBetweenTheClocks();
    void resumeWatchTellsOfASleep();
};

void StreamBackoffTest::schedule_data()
{
    QTest::addColumn<QList<StreamFailure>>("failures");
    QTest::addColumn<Delays>("expected");

    const auto network = StreamFailure::Network;
    const auto http = StreamFailure::Http;
    const auto limited = StreamFailure::RateLimited;
    QTest::newRow("network: at once, then 250 ms longer each time")
        << QList<StreamFailure>(5, network) << Delays{0, 250, 500, 750, 1000};
    QTest::newRow("HTTP: 5 s doubling up to 320 s")
        << QList<StreamFailure>(9, http) << Delays{5000, 10000, 20000, 40000, 80000, 160000, 320000, 320000, 320000};
    QTest::newRow("rate limited: 60 s doubling")
        << QList<StreamFailure>(5, limited) << Delays{60000, 120000, 240000, 480000, 960000};
    QTest::newRow("refused: no retry") << QList<StreamFailure>(2, StreamFailure::Refused) << Delays{-1, -1};
    QTest::newRow("each kind counts its own failures")
        << QList<StreamFailure>{network, http, network, limited, http, StreamFailure::Refused, network}
        << Delays{0, 5000, 250, 60000, 10000, -1, 500};
}

void StreamBackoffTest::schedule()
{
    QFETCH(QList<StreamFailure>, failures);
    QFETCH(Delays, expected);
    StreamBackoff backoff;
    QCOMPARE(delaysAfter(backoff, failures), expected);
}

void StreamBackoffTest::longRunsStayAtTheirCeiling_data()
{
    QTest::addColumn<StreamFailure>("failure");
    QTest::addColumn<qint64>("ceiling");
    QTest::newRow("network") << StreamFailure::Network << StreamBackoff::networkMaxMs;
    QTest::newRow("HTTP") << StreamFailure::Http << StreamBackoff::httpMaxMs;
    QTest::newRow("rate limited") << StreamFailure::RateLimited << StreamBackoff::rateLimitedMaxMs;
}

void StreamBackoffTest::longRunsStayAtTheirCeiling()
{
    QFETCH(StreamFailure, failure);
    QFETCH(qint64, ceiling);
    StreamBackoff backoff;
    qint64 previous = -1;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const qint64 delay = backoff.delayAfter(failure).value_or(-1);
        QVERIFY2(delay >= previous && delay <= ceiling,
                 qPrintable(QStringLiteral("attempt %1: %2").arg(attempt).arg(delay)));
        previous = delay;
    }
    QCOMPARE(previous, ceiling);
}

void StreamBackoffTest::resetStartsEveryKindAgain()
{
    StreamBackoff backoff;
    delaysAfter(backoff, QList<StreamFailure>(70, StreamFailure::Network));
    delaysAfter(backoff, QList<StreamFailure>(3, StreamFailure::Http));
    delaysAfter(backoff, QList<StreamFailure>(3, StreamFailure::RateLimited));
    backoff.reset();
    QCOMPARE(delaysAfter(backoff, {StreamFailure::Network, StreamFailure::Http, StreamFailure::RateLimited}),
             (Delays{0, 5000, 60000}));
}

void StreamBackoffTest::endOfAStream_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<StreamEnd::Cause>("cause");
    QTest::addColumn<StreamFailure>("failure");

    QTest::newRow("service ends a 200 stream")
        << 200 << QNetworkReply::NoError << StreamEnd::ClosedByService << StreamFailure::Network;
    QTest::newRow("connection dropped mid-stream")
        << 200 << QNetworkReply::RemoteHostClosedError << StreamEnd::NetworkError << StreamFailure::Network;
    QTest::newRow("connection refused, no status")
        << 0 << QNetworkReply::ConnectionRefusedError << StreamEnd::NetworkError << StreamFailure::Network;
    QTest::newRow("TLS handshake failed")
        << 0 << QNetworkReply::SslHandshakeFailedError << StreamEnd::NetworkError << StreamFailure::Network;
    QTest::newRow("silent stream cut by its timer")
        << 200 << QNetworkReply::OperationCanceledError << StreamEnd::Stalled << StreamFailure::Network;
    QTest::newRow("silent server before any status")
        << 0 << QNetworkReply::OperationCanceledError << StreamEnd::Stalled << StreamFailure::Network;
    QTest::newRow("401") << 401 << QNetworkReply::AuthenticationRequiredError << StreamEnd::HttpStatus
                         << StreamFailure::Refused;
    QTest::newRow("403") << 403 << QNetworkReply::ContentAccessDenied << StreamEnd::HttpStatus
                         << StreamFailure::Refused;
    QTest::newRow("420") << 420 << QNetworkReply::UnknownContentError << StreamEnd::HttpStatus
                         << StreamFailure::RateLimited;
    QTest::newRow("429") << 429 << QNetworkReply::UnknownContentError << StreamEnd::HttpStatus
                         << StreamFailure::RateLimited;
    QTest::newRow("500") << 500 << QNetworkReply::InternalServerError << StreamEnd::HttpStatus << StreamFailure::Http;
    QTest::newRow("503") << 503 << QNetworkReply::ServiceUnavailableError << StreamEnd::HttpStatus
                         << StreamFailure::Http;
    QTest::newRow("redirect, not followed")
        << 302 << QNetworkReply::NoError << StreamEnd::HttpStatus << StreamFailure::Http;
    QTest::newRow("error status cut off by the timer")
        << 503 << QNetworkReply::OperationCanceledError << StreamEnd::HttpStatus << StreamFailure::Http;
}

void StreamBackoffTest::endOfAStream()
{
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(StreamEnd::Cause, cause);
    QFETCH(StreamFailure, failure);
    const StreamEnd end = classifyStreamEnd(status, error);
    QCOMPARE(end.cause, cause);
    QCOMPARE(end.failure, failure);
}

void StreamBackoffTest::endInAFewWords_data()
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
    QTest::newRow("status without message")
        << 500 << QNetworkReply::InternalServerError << QString() << "HTTP status 500";
}

void StreamBackoffTest::endInAFewWords()
{
    QFETCH(int, status);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, detail);
    QFETCH(QString, expected);
    QCOMPARE(describeStreamEnd(classifyStreamEnd(status, error), status, detail, 90000), expected);
}

void StreamBackoffTest::endReport_data()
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
    QTest::addColumn<int>("noticeKind");
    QTest::addColumn<QString>("stoppedBody"); // after a refused token or time: empty, none

    QTest::newRow("network error, reconnecting")
        << 0 << int(QNetworkReply::ConnectionRefusedError) << "Connection refused" << QUrl() << QString() << qint64(0)
        << qint64(1000)
        << QStringList{"Stream ended: network error \"Connection refused\"", "Reconnecting the stream in 1000 ms."}
        << false << "Network error: Connection refused\nReconnecting by itself." << int(NotificationKind::StreamLost)
        << QString();
    QTest::newRow("stalled") << 200 << int(QNetworkReply::OperationCanceledError) << "Operation canceled" << QUrl()
                             << QString() << qint64(0) << qint64(250)
                             << QStringList{"Stream ended: stalled, no byte for 90000 ms.",
                                            "Reconnecting the stream in 250 ms."}
                             << false << "Nothing arrived for 90 s\nReconnecting by itself."
                             << int(NotificationKind::StreamLost) << QString();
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
    QTest::newRow("cut body") << 503 << int(QNetworkReply::ServiceUnavailableError) << "Service Unavailable" << QUrl()
                              << "xxxx" << qint64(5000) << qint64(5000)
                              << QStringList{"Stream ended: HTTP status 503 \"xxxx\" (cut: the first 4096 of 5000 "
                                             "bytes)",
                                             "Reconnecting the stream in 5000 ms."}
                              << false << "HTTP status 503: xxxx\nReconnecting by itself."
                              << int(NotificationKind::StreamLost) << QString();
    QTest::newRow("redirect names the host, not the body")
        << 302 << int(QNetworkReply::NoError) << "Unknown error" << QUrl("https://elsewhere.example/2/user.json")
        << "<html>moved</html>" << qint64(18) << qint64(5000)
        << QStringList{"Stream ended: HTTP status 302 \"redirect to elsewhere.example\"",
                       "Reconnecting the stream in 5000 ms."}
        << false << "HTTP status 302: redirect to elsewhere.example\nReconnecting by itself."
        << int(NotificationKind::StreamLost) << QString();
    QTest::newRow("refused token: told by the refusal, not as a lost stream")
        << 401 << int(QNetworkReply::AuthenticationRequiredError) << "Host requires authentication" << QUrl()
        << "Could not authenticate with OAuth." << qint64(60) << qint64(-1)
        << QStringList{"Stream ended: HTTP status 401 \"Could not authenticate with OAuth.\""} << true << QString()
        << -1
        << "The service refused the stored access token. The stream starts again once 「authorize」 has authorized the "
           "account.";
    QTest::newRow("refused time: the stream waits for its button")
        << 401 << int(QNetworkReply::AuthenticationRequiredError) << "Host requires authentication" << QUrl()
        << "Timestamp out of bounds." << qint64(40) << qint64(-1)
        << QStringList{"Stream ended: HTTP status 401 \"Timestamp out of bounds.\""} << true << QString() << -1
        << "The service refused the time of the stream's request. Once the system clock is right, press 「stream」.";
    QTest::newRow("refused, not reopened")
        << 403 << int(QNetworkReply::ContentAccessDenied) << "Forbidden" << QUrl() << "Forbidden" << qint64(9)
        << qint64(-1)
        << QStringList{"Stream ended: HTTP status 403 \"Forbidden\"", "Stream not reopened: the service refused it."}
        << false << "HTTP status 403: Forbidden\nPress 「stream」 to try again." << int(NotificationKind::StreamStopped)
        << QString();
}

// What the window writes and shows when the stream ends, from the end's facts.
void StreamBackoffTest::endReport()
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
    facts.bodyHeadSize = qMin<qint64>(bodyLength, BodyHead::defaultLimit);
    if (waitMs >= 0)
        facts.reconnectWaitMs = waitMs;
    facts.stallTimeoutMs = 90000;
    facts.streamButtonLabel = QStringLiteral("「stream」");
    facts.authorizeButtonLabel = QStringLiteral("「authorize」");
    facts.now = QDateTime::currentDateTimeUtc();

    const StreamEndReport report = streamEndReport(facts);
    QCOMPARE(report.debugLines, lines);
    QCOMPARE(report.storedTokenRefused, tokenRefused);
    if (tokenRefused)
        QCOMPARE(report.refusalMessage, serviceMessage);
    QCOMPARE(bool(report.lostNotice), !noticeBody.isEmpty());
    QCOMPARE(bool(report.stoppedNotice), !stoppedBody.isEmpty());
    if (report.stoppedNotice) {
        QCOMPARE(report.stoppedNotice->kind, NotificationKind::StreamStopped);
        QCOMPARE(report.stoppedNotice->body, stoppedBody);
    }
    if (report.lostNotice) {
        QCOMPARE(int(report.lostNotice->kind), noticeKind);
        QCOMPARE(report.lostNotice->summary, QStringLiteral("Stream lost"));
        QCOMPARE(report.lostNotice->body, noticeBody);
    }
}

void StreamBackoffTest::serviceMessageIsCut()
{
    BodyHead body(8);
    body.append("0123");
    body.append("4567890");
    body.append("abc");
    QCOMPARE(body.head(), QByteArray("01234567"));
    QCOMPARE(body.length(), 14);
    QVERIFY(body.isCut());
    body.clear();
    body.append("short");
    QCOMPARE(body.head(), QByteArray("short"));
    QVERIFY(!body.isCut());
}

void StreamBackoffTest::serviceMessage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("JSON error") << QByteArray(R"({"error":"Exceeded connection limit for user"})")
                                << QStringLiteral("Exceeded connection limit for user");
    QTest::newRow("XML error") << QByteArray("<hash><error>Could not authenticate with OAuth.</error></hash>")
                               << QStringLiteral("Could not authenticate with OAuth.");
    QTest::newRow("plain text") << QByteArray("Service Unavailable\r\n") << QStringLiteral("Service Unavailable");
    QTest::newRow("message-like JSON") << QByteArray(R"({"text":"down #skirmish"})"
                                                     "\r\n")
                                       << QStringLiteral(R"({"text":"down #skirmish"})");
    QTest::newRow("empty") << QByteArray() << QString();
}

void StreamBackoffTest::serviceMessage()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    BodyHead head;
    head.append(body);
    QCOMPARE(head.message(), message);
}

void StreamBackoffTest::onlyA2xxBodyIsStreamData_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("data");
    QTest::newRow("200") << 200 << true;
    QTest::newRow("206") << 206 << true;
    QTest::newRow("299") << 299 << true;
    QTest::newRow("no status") << 0 << false;
    QTest::newRow("199") << 199 << false;
    QTest::newRow("300") << 300 << false;
    QTest::newRow("401") << 401 << false;
    QTest::newRow("503") << 503 << false;
}

void StreamBackoffTest::onlyA2xxBodyIsStreamData()
{
    QFETCH(int, status);
    QFETCH(bool, data);
    StreamSupervisor supervisor;
    supervisor.beginAttempt();
    const QByteArray bytes = R"({"text":"listed? #skirmish"})"
                             "\r\n";
    const StreamSupervisor::Admission admission = supervisor.admit(status, bytes);
    // The line reader gets these bytes, or nothing at all.
    QCOMPARE(admission.streamData.has_value(), data);
    QCOMPARE(admission.streamData.value_or(QByteArray()), data ? bytes : QByteArray());
    QCOMPARE(supervisor.serviceMessage().head(), data ? QByteArray() : bytes);
    // A new attempt forgets the last reply's message.
    supervisor.beginAttempt();
    QCOMPARE(supervisor.serviceMessage().length(), 0);
}

void StreamBackoffTest::streamIsBackOnlyOnceItHeld()
{
    ScopedOverride timing(streamTiming());
    timing->healthyAfterMs = 200;
    StreamSupervisor supervisor;
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    supervisor.beginAttempt();
    QVERIFY(supervisor.admit(200, "{").firstData);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QVERIFY(supervisor.markLost());

    // A flapping peer: every stream takes the request, sends a line and ends.
    // Its bytes are read, but each end is one more failed attempt of the same
    // outage, and the waits follow on.
    for (const qint64 expected : {250, 500, 750}) {
        supervisor.beginAttempt();
        const StreamSupervisor::Admission admission = supervisor.admit(200, "\r\n");
        QVERIFY(admission.firstData);
        QCOMPARE(admission.streamData, QByteArray("\r\n"));
        QVERIFY(!supervisor.isHealthy());
        QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), expected);
        QVERIFY(!supervisor.markLost());
    }
    // An error answer or an empty read starts no stream.
    supervisor.beginAttempt();
    supervisor.admit(503, "busy");
    supervisor.admit(200, QByteArray());
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 5000);
    QCOMPARE(back.size(), 0);

    // A stream that holds for the health time ends the outage, once.
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    supervisor.admit(200, "}\r\n");
    QTRY_COMPARE(back.size(), 1);
    QVERIFY(supervisor.isHealthy());
    // Dropped after that, it reconnects at once: a new outage.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QVERIFY(supervisor.markLost());
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 5000);
    QCOMPARE(back.size(), 1);
}

void StreamBackoffTest::streamThatHeldIsHealthyEvenIfItsTimerWasLate()
{
    ScopedOverride timing(streamTiming());
    timing->healthyAfterMs = 50;
    StreamSupervisor supervisor;
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QVERIFY(supervisor.markLost());
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    // The event loop is busy past the health time: the timer cannot fire.
    QTest::qSleep(100);
    QCOMPARE(back.size(), 0);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    QCOMPARE(back.size(), 1);
    QVERIFY(supervisor.markLost());
}

// What starts the health clock, what stops it, and when it says "back".
void StreamBackoffTest::healthClock_data()
{
    QTest::addColumn<bool>("afterAnOutage"); // a stream was lost before this attempt
    QTest::addColumn<QByteArray>("firstRead");
    QTest::addColumn<bool>("replacedByASilentAttempt"); // a new attempt begins inside the health time
    QTest::addColumn<bool>("healthy");
    QTest::addColumn<int>("backs");
    QTest::addColumn<qint64>("nextNetworkWait"); // 0: the waits were reset

    QTest::newRow("outage, the stream holds: back once, waits reset")
        << true << QByteArray("{") << false << true << 1 << qint64(0);
    QTest::newRow("no outage, the stream holds: no back")
        << false << QByteArray("{") << false << true << 0 << qint64(0);
    QTest::newRow("outage, only an empty read: no clock, not the first data")
        << true << QByteArray() << false << false << 0 << qint64(250);
    QTest::newRow("outage, replaced inside its health time: the new silent stream is not healthy")
        << true << QByteArray("{") << true << false << 0 << qint64(250);
    QTest::newRow("no outage, replaced inside its health time: not healthy")
        << false << QByteArray("{") << true << false << 0 << qint64(250);
}

void StreamBackoffTest::healthClock()
{
    QFETCH(bool, afterAnOutage);
    QFETCH(QByteArray, firstRead);
    QFETCH(bool, replacedByASilentAttempt);
    QFETCH(bool, healthy);
    QFETCH(int, backs);
    QFETCH(qint64, nextNetworkWait);
    ScopedOverride timing(streamTiming());
    timing->healthyAfterMs = 100;
    StreamSupervisor supervisor;
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    // One failed network attempt before: the next wait is 250 ms unless a
    // healthy stream resets the waits.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), 0);
    if (afterAnOutage)
        QVERIFY(supervisor.markLost());

    supervisor.beginAttempt();
    QCOMPARE(supervisor.admit(200, firstRead).firstData, !firstRead.isEmpty());
    if (replacedByASilentAttempt)
        supervisor.beginAttempt();
    // Well past the health time of every stream above.
    QSignalSpy past(pastDue(2 * timing->healthyAfterMs), &QTimer::timeout);
    if (healthy)
        QTRY_VERIFY(supervisor.isHealthy());
    QTRY_COMPARE_WITH_TIMEOUT(past.size(), 1, 30000);
    QCOMPARE(supervisor.isHealthy(), healthy);
    QCOMPARE(back.size(), backs);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Network), nextNetworkWait);
    QCOMPARE(back.size(), backs);
}

void StreamBackoffTest::streamRequestIsCutOffWhenItStalls()
{
    ScopedOverride timing(streamTiming());
    timing->stallTimeoutMs = 1234;
    QSslConfiguration authorities;
    const QList<QSslCertificate> none;
    authorities.setCaCertificates(none);
    const QUrl url(QStringLiteral("https://stream.example/2/user.json"));
    const QNetworkRequest request = streamNetworkRequest(url, authorities, "OAuth a=\"1\"");
    QCOMPARE(request.url(), url);
    QCOMPARE(request.transferTimeout(), 1234);
    QCOMPARE(request.rawHeader("Authorization"), QByteArray("OAuth a=\"1\""));
    QCOMPARE(request.sslConfiguration().caCertificates(), none);
}

void StreamBackoffTest::oneReconnectIsPending()
{
    StreamSupervisor supervisor;
    QSignalSpy due(&supervisor, &StreamSupervisor::reconnectDue);
    QVERIFY(!supervisor.reconnectPending());
    const std::optional<qint64> httpWait = supervisor.scheduleReconnect(StreamFailure::Http);
    const std::optional<qint64> networkWait = supervisor.scheduleReconnect(StreamFailure::Network);
    QVERIFY(httpWait && networkWait);
    // Past the later of both due times, a replaced reconnect would have fired too.
    QSignalSpy pastBoth(pastDue(qMax(*httpWait, *networkWait)), &QTimer::timeout);
    QVERIFY(supervisor.reconnectPending());
    QTRY_COMPARE(due.size(), 1);
    QVERIFY(!supervisor.reconnectPending());
    QTRY_COMPARE_WITH_TIMEOUT(pastBoth.size(), 1, 30000);
    QCOMPARE(due.size(), 1);

    const std::optional<qint64> cancelledWait = supervisor.scheduleReconnect(StreamFailure::Network);
    QVERIFY(cancelledWait);
    QSignalSpy pastCancelled(pastDue(*cancelledWait), &QTimer::timeout);
    supervisor.cancelReconnect();
    QVERIFY(!supervisor.reconnectPending());
    QTRY_COMPARE_WITH_TIMEOUT(pastCancelled.size(), 1, 30000);
    QCOMPARE(due.size(), 1);
}

void StreamBackoffTest::refusalCancelsThePendingReconnect()
{
    StreamSupervisor supervisor;
    supervisor.scheduleReconnect(StreamFailure::Http);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Refused), std::nullopt);
    QVERIFY(!supervisor.reconnectPending());
}

void StreamBackoffTest::delaysAreScaled()
{
    ScopedOverride timing(streamTiming());
    timing->delayScale = 0.01;
    StreamSupervisor supervisor;
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 50);
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::RateLimited), 600);
    timing.restore();
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::Http), 10000);
}

void StreamBackoffTest::reachableNetworkCutsTheWaitOnceSettled()
{
    ScopedOverride timing(streamTiming());
    timing->settleMs = 100;
    StreamSupervisor supervisor;
    QSignalSpy due(&supervisor, &StreamSupervisor::reconnectDue);

    // Nothing waits: reachability changes nothing.
    supervisor.networkReachable(true);
    QSignalSpy pastSettle(pastDue(timing->settleMs), &QTimer::timeout);
    QTRY_COMPARE(pastSettle.size(), 1);
    QCOMPARE(due.size(), 0);

    // A rate limit's minute: a link that comes and goes within the settle
    // time cuts nothing.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::RateLimited), 60'000);
    for (int flap = 0; flap < 3; ++flap) {
        supervisor.networkReachable(true);
        supervisor.networkReachable(false);
    }
    QSignalSpy pastFlaps(pastDue(timing->settleMs), &QTimer::timeout);
    QTRY_COMPARE(pastFlaps.size(), 1);
    QCOMPARE(due.size(), 0);
    QVERIFY(supervisor.reconnectPending());

    // Reachable and staying so: the reconnect goes after the settle time.
    QElapsedTimer sinceReachable;
    sinceReachable.start();
    supervisor.networkReachable(true);
    QTRY_COMPARE_WITH_TIMEOUT(due.size(), 1, 10'000);
    QVERIFY(sinceReachable.elapsed() >= timing->settleMs);
    QVERIFY(!supervisor.reconnectPending());
    // The back-off goes on counting: the next rate limit waits twice as long.
    QCOMPARE(supervisor.scheduleReconnect(StreamFailure::RateLimited), 120'000);
    QVERIFY(supervisor.reconnectNow());
    QCOMPARE(due.size(), 2);
    QVERIFY(!supervisor.reconnectNow());
}

void StreamBackoffTest::outageLengthComesWithTheReturn()
{
    ScopedOverride timing(streamTiming());
    timing->healthyAfterMs = 50;
    StreamSupervisor supervisor;
    QSignalSpy back(&supervisor, &StreamSupervisor::backAgain);
    supervisor.scheduleReconnect(StreamFailure::Network);
    QVERIFY(supervisor.markLost());
    QElapsedTimer outage;
    outage.start();
    QTest::qWait(300);
    supervisor.beginAttempt();
    supervisor.admit(200, "{");
    const qint64 atFirstBytes = outage.elapsed();
    QTRY_COMPARE(back.size(), 1);
    const qint64 told = back.first().first().toLongLong();
    // From the loss to the first bytes of the stream that held, not to the
    // end of its health time.
    QVERIFY2(told >= 300 && told <= atFirstBytes, qPrintable(QString::number(told)));
}

void StreamBackoffTest::outageInAFewWords_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("words");
    QTest::newRow("seconds") << qint64(45'000) << "45 s";
    QTest::newRow("rounded") << qint64(1'499) << "1 s";
    QTest::newRow("minutes and seconds") << qint64(252'000) << "4 min 12 s";
    QTest::newRow("one minute") << qint64(60'000) << "1 min 0 s";
    QTest::newRow("hours and minutes") << qint64(7'530'000) << "2 h 5 min";
    QTest::newRow("nothing") << qint64(-5) << "0 s";
}

void StreamBackoffTest::outageInAFewWords()
{
    QFETCH(qint64, ms);
    QFETCH(QString, words);
    QCOMPARE(outageLength(ms), words);
    QVERIFY(streamBackNotice(ms).body.contains(QStringLiteral("after ") + words));
    QCOMPARE(streamBackNotice(ms).kind, NotificationKind::StreamBack);
}

void StreamBackoffTest::sleepIsAJumpBetweenTheClocks_data()
{
    QTest::addColumn<qint64>("wallStep");
    QTest::addColumn<qint64>("monotonicStep");
    QTest::addColumn<qint64>("slept");
    QTest::newRow("awake") << qint64(5'000) << qint64(5'000) << qint64(-1);
    QTest::newRow("a busy event loop") << qint64(60'000) << qint64(60'000) << qint64(-1);
    QTest::newRow("small adjustment") << qint64(5'900) << qint64(5'000) << qint64(-1);
    QTest::newRow("slept ten minutes") << qint64(605'000) << qint64(5'000) << qint64(600'000);
    QTest::newRow("clock set back") << qint64(-3'600'000) << qint64(5'000) << qint64(-1);
}

void StreamBackoffTest::sleepIsAJumpBetweenTheClocks()
{
    QFETCH(qint64, wallStep);
    QFETCH(qint64, monotonicStep);
    QFETCH(qint64, slept);
    const std::optional<qint64> found =
        sleptBetween(1'700'000'000'000, 1'000, 1'700'000'000'000 + wallStep, 1'000 + monotonicStep, 10'000);
    QCOMPARE(found, slept < 0 ? std::nullopt : std::optional<qint64>(slept));
}

void StreamBackoffTest::resumeWatchTellsOfASleep()
{
    ResumeWatch watch;
    QSignalSpy resumed(&watch, &ResumeWatch::resumed);
    watch.look(1'000'000, 100);
    watch.look(1'005'000, 5'100);
    QCOMPARE(resumed.size(), 0);
    watch.look(1'905'000, 10'100);
    QCOMPARE(resumed.size(), 1);
    QCOMPARE(resumed.first().first().toLongLong(), 895'000);
    // The next look compares with this one.
    watch.look(1'910'000, 15'100);
    QCOMPARE(resumed.size(), 1);
}

QTEST_MAIN(StreamBackoffTest)
#include "tst_streambackoff.moc"
