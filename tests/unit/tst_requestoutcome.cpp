// SPDX-License-Identifier: MIT
// What the client makes of a finished request: its outcome from the reply's
// facts, the service's message from its error body, the clock-skew test, the
// cut of long bodies in debug lines, and the once-per-refusal report of a
// refused stored token; what a failed authorization tells the user, and the
// once-per-fault notice of a TLS fault.

#include "app/uilanguage.h"
#include "auth/authorizationfailure.h"
#include "base/logging.h"
#include "net/requestoutcome.h"
#include "net/tlsfaults.h"
#include "net/tokenrefusal.h"
#include "oauth/kqoauthmanager.h"
#include "support/debugcapture.h"

#include <QTranslator>
#include <QtTest>

class RequestOutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void outcomeOfReply_data();
    void outcomeOfReply();
    void serviceMessage_data();
    void serviceMessage();
    void clockSkew_data();
    void clockSkew();
    void longBodiesAreCutInDebugLines();
    void refusedStoredTokenIsReportedOncePerRefusal();
    void failedAuthorizationTellsRefusedFromUnreachable_data();
    void failedAuthorizationTellsRefusedFromUnreachable();
    void tlsFaultIsToldOnce();
    void reasonsOfTheClientAreTranslated_data();
    void reasonsOfTheClientAreTranslated();
};

Q_DECLARE_METATYPE(RequestOutcome::Kind)

void RequestOutcomeTest::outcomeOfReply_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<RequestOutcome::Kind>("kind");
    QTest::addColumn<QString>("debugLine");

    const int none = QNetworkReply::NoError;
    QTest::newRow("200") << 200 << none << false << QByteArray("[]") << RequestOutcome::Accepted << "200";
    QTest::newRow("204") << 204 << none << false << QByteArray() << RequestOutcome::Accepted << "204";
    QTest::newRow("401 JSON") << 401 << int(QNetworkReply::AuthenticationRequiredError) << false
                              << QByteArray(R"({"error":"Could not authenticate with OAuth.","request":"/x"})")
                              << RequestOutcome::Refused << "401 \"Could not authenticate with OAuth.\"";
    QTest::newRow("403 XML") << 403 << int(QNetworkReply::ContentOperationNotPermittedError) << false
                             << QByteArray("<hash><error>Status is a duplicate.</error></hash>")
                             << RequestOutcome::Refused << "403 \"Status is a duplicate.\"";
    QTest::newRow("500 without message") << 500 << int(QNetworkReply::InternalServerError) << false
                                         << QByteArray("<html>oops</html>") << RequestOutcome::Refused
                                         << "500 \"network says no\"";
    QTest::newRow("message with a line break and quotes")
        << 400 << int(QNetworkReply::ProtocolInvalidOperationError) << false << QByteArray(R"({"error":"a\nb \"c\""})")
        << RequestOutcome::Refused << "400 \"a\\nb \\\"c\\\"\"";
    QTest::newRow("307 redirect") << 307 << none << false << QByteArray() << RequestOutcome::Redirected
                                  << "307 redirect to \"other.example\"";
    QTest::newRow("304 pointing nowhere")
        << 304 << none << false << QByteArray() << RequestOutcome::Refused << "304 \"network says no\"";
    QTest::newRow("timed out") << 0 << int(QNetworkReply::OperationCanceledError) << true << QByteArray()
                               << RequestOutcome::TimedOut << "timed out after 0.5 s";
    QTest::newRow("timed out after headers") << 200 << int(QNetworkReply::OperationCanceledError) << true
                                             << QByteArray("[") << RequestOutcome::TimedOut << "timed out after 0.5 s";
    QTest::newRow("connection refused") << 0 << int(QNetworkReply::ConnectionRefusedError) << false << QByteArray()
                                        << RequestOutcome::NetworkError << "network error \"network says no\"";
    QTest::newRow("TLS failure") << 0 << int(QNetworkReply::SslHandshakeFailedError) << false << QByteArray()
                                 << RequestOutcome::NetworkError << "network error \"network says no\"";
    QTest::newRow("200 cut off") << 200 << int(QNetworkReply::RemoteHostClosedError) << false << QByteArray("[{")
                                 << RequestOutcome::NetworkError << "network error \"network says no\"";
}

void RequestOutcomeTest::outcomeOfReply()
{
    QFETCH(int, status);
    QFETCH(int, error);
    QFETCH(bool, timedOut);
    QFETCH(QByteArray, body);
    QFETCH(RequestOutcome::Kind, kind);
    QFETCH(QString, debugLine);

    ReplyFacts facts;
    facts.httpStatus = status;
    if (status == 307)
        facts.redirectTarget = QUrl(QStringLiteral("https://other.example/elsewhere"));
    facts.error = QNetworkReply::NetworkError(error);
    facts.errorString = QStringLiteral("network says no");
    facts.timedOut = timedOut;
    facts.timeoutMs = 500;
    facts.body = body;
    const RequestOutcome outcome = requestOutcome(facts);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.failed(), kind != RequestOutcome::Accepted);

    DebugCapture debug(false);
    qDebug() << outcome;
    QCOMPARE(debug.lines(), QStringList{debugLine});
}

void RequestOutcomeTest::serviceMessage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("XML error document") << QByteArray(
        "<?xml version=\"1.0\"?><hash><request>/1/x</request><error> Status is a duplicate. </error></hash>")
                                        << "Status is a duplicate.";
    QTest::newRow("JSON error") << QByteArray(R"({"error":"Could not authenticate with OAuth."})")
                                << "Could not authenticate with OAuth.";
    QTest::newRow("JSON errors list") << QByteArray(R"({"errors":[{"code":135,"message":"Timestamp out of bounds."}]})")
                                      << "Timestamp out of bounds.";
    QTest::newRow("form-encoded OAuth error")
        << QByteArray("error=invalid_request&error_description=Invalid+verifier.") << "Invalid verifier.";
    QTest::newRow("short plain text") << QByteArray("Could not authenticate with OAuth.\n")
                                      << "Could not authenticate with OAuth.";
    QTest::newRow("token secret never echoed")
        << QByteArray("oauth_token=a&oauth_token_secret=SECRET") << "oauth_token=a&oauth_token_secret=<hidden>";
    QTest::newRow("HTML page") << QByteArray("<html><body>Bad gateway</body></html>") << "fallback";
    QTest::newRow("JSON errors list: the first of several")
        << QByteArray(R"({"errors":[{"code":32,"message":"first"},{"code":135,"message":"second"}]})") << "first";
    QTest::newRow("plain text of exactly 200 characters") << QByteArray(200, 'x') << QString(200, QLatin1Char('x'));
    QTest::newRow("plain text of 201 characters") << QByteArray(201, 'x') << "fallback";
    QTest::newRow("long plain text") << QByteArray(5000, 'x') << "fallback";
    QTest::newRow("control characters") << QByteArray("a\x01 b") << "fallback";
    QTest::newRow("empty") << QByteArray() << "fallback";
    QTest::newRow("JSON without message") << QByteArray(R"({"errors":"no list"})") << "fallback";
}

void RequestOutcomeTest::serviceMessage()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QCOMPARE(serviceErrorMessage(body, QStringLiteral("fallback")), message);
}

void RequestOutcomeTest::clockSkew_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<bool>("skew");
    // Our clock reads 2026-12-15 08:00:00 UTC.
    QTest::newRow("the service says so") << "Timestamp out of bounds." << QByteArray() << true;
    QTest::newRow("oauthlib's words") << "Timestamp given is invalid" << QByteArray() << true;
    QTest::newRow("clocks agree") << "Could not authenticate with OAuth." << QByteArray("Tue, 15 Dec 2026 08:00:30 GMT")
                                  << false;
    QTest::newRow("service an hour ahead")
        << "Could not authenticate with OAuth." << QByteArray("Tue, 15 Dec 2026 09:00:00 GMT") << true;
    QTest::newRow("service an hour behind")
        << "Could not authenticate with OAuth." << QByteArray("Tue, 15 Dec 2026 07:00:00 GMT") << true;
    QTest::newRow("four minutes are within reach")
        << "Could not authenticate with OAuth." << QByteArray("Tue, 15 Dec 2026 08:04:00 GMT") << false;
    QTest::newRow("no Date") << "Could not authenticate with OAuth." << QByteArray() << false;
    QTest::newRow("unreadable Date") << "Could not authenticate with OAuth." << QByteArray("yesterday") << false;
}

void RequestOutcomeTest::clockSkew()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, date);
    QFETCH(bool, skew);
    const QDateTime now(QDate(2026, 12, 15), QTime(8, 0), Qt::UTC);
    QCOMPARE(clockSkewRefusal(message, httpDate(date), now), skew);
}

void RequestOutcomeTest::longBodiesAreCutInDebugLines()
{
    DebugCapture debug(false);
    qDebug() << LoggedBody{QByteArray("short")};
    qDebug() << LoggedBody{QByteArray(LoggedBody::limit, 'a')};
    qDebug() << LoggedBody{QByteArray(10'000'000, 'b')};
    qDebug() << LoggedText{QString(LoggedBody::limit + 1, QLatin1Char('c'))};
    const QStringList lines = debug.lines();
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("\"short\""));
    QCOMPARE(lines.at(1), QLatin1Char('"') + QString(LoggedBody::limit, QLatin1Char('a')) + QLatin1Char('"'));
    QCOMPARE(lines.at(2),
             QLatin1Char('"') + QString(LoggedBody::limit, QLatin1Char('b'))
                 + QStringLiteral("\" (cut: the first 4096 of 10000000 bytes)"));
    QVERIFY(lines.at(3).endsWith(QStringLiteral("\" (cut: the first 4096 of 4097 characters)")));
    QCOMPARE(cutForLog(std::string(5000, 'd')).size(),
             size_t(4096) + std::string(" (cut: the first 4096 of 5000 bytes)").size());
    QCOMPARE(cutForLog("near: x"), std::string("near: x"));
}

void RequestOutcomeTest::refusedStoredTokenIsReportedOncePerRefusal()
{
    KQOAuthManager manager;
    KQOAuthManager otherClient;
    StoredTokenRefusal *refusal = StoredTokenRefusal::of(&manager);
    QCOMPARE(StoredTokenRefusal::of(&manager), refusal);
    QVERIFY(StoredTokenRefusal::of(&otherClient) != refusal);

    const QString message = QStringLiteral("Could not authenticate with OAuth.");
    const QString line = QStringLiteral(
        "Stored access token refused by the service: \"own posts\" 401 \"Could not authenticate with OAuth.\" - "
        "authorize again");
    DebugCapture debug(false);
    const std::optional<DesktopNotification> notice =
        refusal->refused(QStringLiteral("own posts"), message, RefusedTime(), QStringLiteral("「stream」"));
    QVERIFY(notice);
    QCOMPARE(notice->kind, NotificationKind::AuthorizeAgain);
    QCOMPARE(notice->summary, QStringLiteral("Authorize again"));
    QCOMPARE(
        notice->body,
        QStringLiteral("The service refused the stored access token (own posts: Could not authenticate with OAuth.)."));
    QVERIFY(!StoredTokenRefusal::of(&manager)->refused(QStringLiteral("stream"), message, RefusedTime(),
                                                       QStringLiteral("「stream」")));
    QVERIFY(!refusal->refused(QStringLiteral("own posts"), message, RefusedTime(), QStringLiteral("「stream」")));
    QCOMPARE(debug.lines(), QStringList{line});
    QVERIFY(refusal->reported());

    // Accepted again, then refused again: news again. The acceptance ends the
    // refusal: its bubble is to be withdrawn, and only once.
    QCOMPARE(refusal->accepted(), QList<NotificationKind>{NotificationKind::AuthorizeAgain});
    QVERIFY(!refusal->reported());
    QCOMPARE(refusal->accepted(), QList<NotificationKind>{});
    QVERIFY(refusal->refused(QStringLiteral("own posts"), message, RefusedTime(), QStringLiteral("「stream」")));
    QCOMPARE(debug.count(line), 2);

    // A time stamp refusal names the clock, not the token.
    debug.clear();
    QCOMPARE(refusal->accepted(), QList<NotificationKind>{NotificationKind::AuthorizeAgain});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const RefusedTime hourAhead = refusedTimeOf(message, now.addSecs(3600), now);
    QVERIFY(hourAhead.clockSkew);
    QCOMPARE(hourAhead.serviceAheadSecs, 3600);
    const std::optional<DesktopNotification> clock =
        refusal->refused(QStringLiteral("stream"), message, hourAhead, QStringLiteral("「stream」"));
    QVERIFY(clock);
    QCOMPARE(clock->kind, NotificationKind::CheckClock);
    // Once the clock is right, the stream waits for its button.
    QVERIFY2(clock->body.endsWith(QStringLiteral("The stream waits for 「stream」 once the clock is right.")),
             qPrintable(clock->body));
    QCOMPARE(debug.lines().size(), 1);
    QVERIFY2(debug.lines().constFirst().startsWith(QStringLiteral(
                 "Request time refused by the service: \"stream\" 401 \"Could not authenticate with OAuth.\" - "
                 "the service's clock is ")),
             qPrintable(debug.lines().constFirst()));
    // The verdict handed on is the one told, however long the refusal took
    // to reach its report: the clock is not read again.
    QCOMPARE(debug.lines().constFirst(),
             QStringLiteral("Request time refused by the service: \"stream\" 401 \"Could not authenticate with "
                            "OAuth.\" - the service's clock is 3600 s ahead of this system's; set the system clock "
                            "right"));
    QVERIFY(clock->body.contains(QStringLiteral("3600 s ahead")));
    QCOMPARE(refusal->accepted(), QList<NotificationKind>{NotificationKind::CheckClock});
    RefusedTime behind;
    behind.clockSkew = true;
    behind.serviceAheadSecs = -42;
    const std::optional<DesktopNotification> late =
        refusal->refused(QStringLiteral("own posts"), message, behind, QStringLiteral("「stream」"));
    QVERIFY(late && late->body.contains(QStringLiteral("42 s behind")));
    // Without the service's time, the verdict is the message's alone.
    const RefusedTime noDate = refusedTimeOf(QStringLiteral("Timestamp out of bounds."), QDateTime(), now);
    QVERIFY(noDate.clockSkew);
    QVERIFY(!noDate.serviceAheadSecs);
}

Q_DECLARE_METATYPE(TokenStep)
Q_DECLARE_METATYPE(NotificationKind)

void RequestOutcomeTest::failedAuthorizationTellsRefusedFromUnreachable_data()
{
    QTest::addColumn<TokenStep>("step");
    QTest::addColumn<RequestOutcome::Kind>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<NotificationKind>("notice");
    QTest::addColumn<QString>("bodyHas");
    const auto refused = NotificationKind::AuthorizationRefused;
    const auto unreachable = NotificationKind::AuthorizationUnreachable;
    QTest::newRow("wrong or expired PIN") << TokenStep::AccessToken << RequestOutcome::Refused << 401
                                          << "Invalid verifier." << refused << "PIN (401 Invalid verifier.)";
    QTest::newRow("client refused") << TokenStep::RequestToken << RequestOutcome::Refused << 401
                                    << "Could not authenticate with OAuth." << refused << "consumer key";
    QTest::newRow("timeout") << TokenStep::AccessToken << RequestOutcome::TimedOut << 0 << "timed out after 30 s"
                             << unreachable << "(timed out after 30 s)";
    QTest::newRow("network error") << TokenStep::RequestToken << RequestOutcome::NetworkError << 0
                                   << "Connection refused" << unreachable << "network error Connection refused";
    QTest::newRow("redirected elsewhere") << TokenStep::RequestToken << RequestOutcome::Redirected << 302 << QString()
                                          << unreachable << "302 redirect to";
}

void RequestOutcomeTest::failedAuthorizationTellsRefusedFromUnreachable()
{
    QFETCH(TokenStep, step);
    QFETCH(RequestOutcome::Kind, kind);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(NotificationKind, notice);
    QFETCH(QString, bodyHas);
    RequestOutcome outcome;
    outcome.kind = kind;
    outcome.httpStatus = status;
    outcome.message = message;
    const QString label = QStringLiteral("「Authorize」");
    const std::optional<DesktopNotification> told = authorizationFailureNotice(step, outcome, label);
    QVERIFY(told);
    QCOMPARE(told->kind, notice);
    QVERIFY2(told->body.contains(bodyHas), qPrintable(told->body));
    // The button that starts again is named as the window labels it.
    QVERIFY2(told->body.contains(label), qPrintable(told->body));
    QVERIFY(!authorizationFailureNotice(step, RequestOutcome{}, label));
}

void RequestOutcomeTest::tlsFaultIsToldOnce()
{
    TlsFaultNotices notices;
    const QStringList fault{QStringLiteral("The certificate is self-signed, and untrusted")};
    const std::optional<DesktopNotification> first = notices.notice(QStringLiteral("stream.example"), fault);
    QVERIFY(first);
    QCOMPARE(first->kind, NotificationKind::TlsError);
    QCOMPARE(first->summary, QStringLiteral("TLS error"));
    QCOMPARE(first->body,
             QStringLiteral(
                 "The connection to stream.example is not trusted: The certificate is self-signed, and untrusted"));
    // Met again at every reconnect: told once.
    QCOMPARE(notices.notice(QStringLiteral("stream.example"), fault), std::nullopt);
    QVERIFY(notices.notice(QStringLiteral("api.example"), fault));
    QCOMPARE(notices.notice(QStringLiteral("api.example"), QStringList()), std::nullopt);
    // The memory is bounded: the oldest fault is forgotten first.
    for (int i = 0; i < TlsFaultNotices::remembered; ++i)
        QVERIFY(notices.notice(QStringLiteral("host%1.example").arg(i), fault));
    QVERIFY(notices.notice(QStringLiteral("stream.example"), fault));
    QCOMPARE(notices.notice(QStringLiteral("host%1.example").arg(TlsFaultNotices::remembered - 1), fault),
             std::nullopt);
}

QTEST_GUILESS_MAIN(RequestOutcomeTest)
void RequestOutcomeTest::reasonsOfTheClientAreTranslated_data()
{
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<qint64>("cutBytes");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QString>("debugLine");
    QTest::addColumn<QString>("shown");

    QTest::newRow("timed out") << true << qint64(0) << false << "timed out after 30 s"
                               << QString::fromUtf8("30 秒で時間切れになりました");
    QTest::newRow("announced size too large")
        << false << qint64(524288000) << true << "reply of 524288000 bytes too large, read no further"
        << QString::fromUtf8("524288000 バイトの応答は大きすぎるため、それ以上読みませんでした");
    QTest::newRow("body too large") << false << qint64(2097152) << false
                                    << "reply of more than 2097152 bytes too large, read no further"
                                    << QString::fromUtf8(
                                           "2097152 バイトを超える応答は大きすぎるため、それ以上読みませんでした");
}

void RequestOutcomeTest::reasonsOfTheClientAreTranslated()
{
    QFETCH(bool, timedOut);
    QFETCH(qint64, cutBytes);
    QFETCH(bool, announced);
    QFETCH(QString, debugLine);
    QFETCH(QString, shown);

    ReplyFacts facts;
    facts.error = QNetworkReply::OperationCanceledError;
    facts.timedOut = timedOut;
    facts.timeoutMs = 30000;
    facts.cutBodyBytes = cutBytes;
    facts.cutBodyAnnounced = announced;
    // The source texts first: the user's words and the debug line agree.
    QCOMPARE(requestOutcome(facts).describe(), debugLine);

    QTranslator japanese;
    QVERIFY(japanese.load(translationFile(UiLanguage::Japanese)));
    QCoreApplication::installTranslator(&japanese);
    const RequestOutcome outcome = requestOutcome(facts);
    DebugCapture debug(false);
    qCDebug(lcSkirmish) << outcome;
    QCoreApplication::removeTranslator(&japanese);
    QCOMPARE(outcome.describe(), shown);
    // The debug output stays English.
    QCOMPARE(debug.lines(), QStringList{debugLine});
}

#include "tst_requestoutcome.moc"
