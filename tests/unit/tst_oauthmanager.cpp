// SPDX-License-Identifier: MIT
// KQOAuthManager against an in-process HTTP server that answers canned
// replies: what goes over the wire, the token dance's signals, error codes and
// the once-only handling of each finished reply.

#include "net/requestoutcome.h"
#include "oauth/kqoauthmanager.h"
#include "oauth/kqoauthrequest.h"
#include "oauth/oauth1signing.h"
#include "support/debugcapture.h"
#include "support/fakehttpserver.h"
#include "support/oauthheader.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using oauth1::ParameterList;

namespace {

// These values both fill in the requests and check the signatures the server received, so the two
// sides cannot drift apart. The secrets are long and unlike any ordinary text because tokenDance
// searches the debug output for them, and a short value could turn up there by chance.
const QString ConsumerKey = QStringLiteral("ConsumerKey12345678901");
const QString ConsumerSecret = QStringLiteral("ConsumerSecret0123456789012345678901234567");
// Init pastes the token and its secret unencoded into a form-style reply body, so neither may hold
// characters such as &, =, + or %, which would change how the pair is parsed.
const QString AccessToken = QStringLiteral("12345-AccessTokenValue");
const QString AccessSecret = QStringLiteral("AccessSecretValue0123456789");

} // namespace

// Runs each test on fresh objects from init: a fake server with canned replies by path, a network
// manager, the manager under test and one reusable request. A test typically changes a canned
// reply, attaches its spies, sends through executeRequest and waits with QTRY macros, which keep
// the event loop turning so that the transfer can happen. It then compares the emitted signals,
// lastError and what the server recorded. Spies and lambdas must be attached before the reply can
// finish, because the manager deletes a finished reply soon afterwards.
class TestOAuthManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sendsSignedRequest_data();
    void sendsSignedRequest();
    void tokenDance();
    void dancesStepsNeedTemporaryToken();
    void temporaryTokenRefused();
    void accessTokenRefused();
    void replyErrors_data();
    void replyErrors();
    void connectionRefused();
    void transferTimeout();
    void accessTokenExchangeKeepsTheTimeout();
    void redirectIsNotFollowed_data();
    void redirectIsNotFollowed();
    void replyBodyCeiling_data();
    void replyBodyCeiling();
    void tricklingReplyIsNotCutOff();
    void eachReplyHandledOnce();
    void foreignReplyLeftover();
    void cancelledReplyKeepsError();
    void validation_data();
    void validation();
    void authorizedRequestWithEmptyTokenIsSent();
    void noNetworkManager();
    void slotError_data();
    void slotError();

private:
    // Returns the fixture's own request, not a new one, so a second call overwrites what the first
    // one set up. The caller must not delete it.
    KQOAuthRequest *prepared(KQOAuthRequest::RequestType type, KQOAuthRequest::RequestHttpMethod method,
                             const QString &path);

    // None of these has a parent: init creates them and cleanup deletes them around each test and
    // each data row.
    FakeHttpServer *server = nullptr;
    QNetworkAccessManager *network = nullptr;
    KQOAuthManager *manager = nullptr;
    KQOAuthRequest *request = nullptr;
    UrlRecorder *browser = nullptr;
};

void TestOAuthManager::init()
{
    // A new server for every data row means that its list of received requests starts empty. Tests
    // rely on this when they expect exactly one request or look at the first.
    server = new FakeHttpServer;
    QVERIFY(server->isListening());
    // The values need no percent-decoding, so tests can compare them literally with the arguments
    // of the temporaryTokenReceived signal.
    server->replies.insert(
        "/oauth/request_token",
        {200, "oauth_token=tmp-Tok_1&oauth_token_secret=TmpSecretValue99&oauth_callback_confirmed=true"});
    server->replies.insert("/oauth/access_token",
                           {200,
                            "oauth_token=" + AccessToken.toLatin1() + "&oauth_token_secret=" + AccessSecret.toLatin1()
                                + "&user_id=1&screen_name=someone"});
    // The body is 15 bytes long. foreignReplyLeftover depends on its exact text, as it reads the
    // first 4 bytes early and expects the other 11 from the manager.
    server->replies.insert("/resource", {200, "[{\"text\":\"hi\"}]"});
    network = new QNetworkAccessManager;
    manager = new KQOAuthManager;
    manager->setNetworkManager(network);
    request = new KQOAuthRequest;
    // The desktop's browser is this recorder for plain http URLs.
    browser = new UrlRecorder;
}

void TestOAuthManager::cleanup()
{
    // Users go before what they use: the manager before the network manager it was given, and the
    // network manager, which owns its replies, before the server they talk to.
    delete request;
    delete manager;
    delete network;
    delete server;
    delete browser;
}

KQOAuthRequest *TestOAuthManager::prepared(KQOAuthRequest::RequestType type, KQOAuthRequest::RequestHttpMethod method,
                                           const QString &path)
{
    // This must come before the setters, since it starts the request afresh. A time-out from an
    // earlier use is dropped too, which transferTimeout checks, so a test has to call setTimeout
    // after prepared.
    request->initRequest(type, server->url(path));
    request->setHttpMethod(method);
    request->setConsumerKey(ConsumerKey);
    request->setConsumerSecretKey(ConsumerSecret);
    // Other request types get no token here. A temporary-credentials request has none yet and is
    // signed with an empty token secret, which is how tokenDance verifies it.
    if (type == KQOAuthRequest::AuthorizedRequest) {
        request->setToken(AccessToken);
        request->setTokenSecret(AccessSecret);
    }
    return request;
}

void TestOAuthManager::sendsSignedRequest_data()
{
    // The method travels as an int and is cast back in the test, so the enum need not be known to
    // Qt's meta-type system.
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");

    // Mixes separators that would break a query (+ & = # %), a blank, text outside ASCII, and
    // punctuation on both sides of the OAuth rule: ~ - . _ stay as they are while ! * ' ( ) are
    // escaped. The blank must become %20 and not +, 日 becomes its three UTF-8 bytes %E6%97%A5, and
    // the emoji becomes four bytes.
    const QString tricky = QStringLiteral("a+b&c=d #tag 100% 日本語😀 ~-._!*'()");
    const QByteArray encoded =
        "a%2Bb%26c%3Dd%20%23tag%20100%25%20%E6%97%A5%E6%9C%AC%E8%AA%9E%F0%9F%98%80%20~-._%21%2A%27%28%29";
    QTest::newRow("GET query") << int(KQOAuthRequest::GET) << tricky << encoded;
    QTest::newRow("POST form body") << int(KQOAuthRequest::POST) << tricky << encoded;
    // Text that needs no escaping must arrive unchanged, so both columns hold 131.
    QTest::newRow("GET plain") << int(KQOAuthRequest::GET) << QStringLiteral("131") << QByteArray("131");
}

void TestOAuthManager::sendsSignedRequest()
{
    QFETCH(int, method);
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    const bool isPost = method == KQOAuthRequest::POST;

    prepared(KQOAuthRequest::AuthorizedRequest, static_cast<KQOAuthRequest::RequestHttpMethod>(method),
             QStringLiteral("/resource"));
    QMultiMap<QString, QString> additional;
    additional.insert(QStringLiteral("status"), text);
    request->setAdditionalParameters(additional);

    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy done(manager, &KQOAuthManager::authorizedRequestDone);
    QNetworkReply *reply = manager->executeRequest(request);
    QVERIFY(reply);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));

    // Only this check waits. The comparisons after it are plain, so authorizedRequestDone must
    // have been emitted by the time the wait ends.
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toByteArray(), QByteArray("[{\"text\":\"hi\"}]"));
    QCOMPARE(done.count(), 1);
    QCOMPARE(server->received.size(), 1);

    const ReceivedRequest &received = server->received.first();
    QCOMPARE(received.method, isPost ? QByteArray("POST") : QByteArray("GET"));
    QCOMPARE(received.path, QByteArray("/resource"));
    // The parameter must travel in one place only: a POST has it in the form body with an empty
    // query, a GET in the query with an empty body. The encoded bytes are the same in both cases.
    if (isPost) {
        QCOMPARE(received.query, QByteArray());
        QCOMPARE(received.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(received.body, "status=" + encoded);
    } else {
        QCOMPARE(received.query, "status=" + encoded);
        QCOMPARE(received.body, QByteArray());
    }

    ParameterList items;
    QVERIFY(parseAuthorizationHeader(received.headers.value("authorization"), &items));
    QStringList names;
    for (const auto &item : items)
        names.append(item.first);
    // Comparing the whole list fixes the order and also shows what is absent: the status parameter
    // takes part in the signature but must not appear in the header.
    QCOMPARE(names,
             QStringList({"oauth_consumer_key", "oauth_token", "oauth_signature_method", "oauth_timestamp",
                          "oauth_nonce", "oauth_version", "oauth_signature"}));
    QCOMPARE(headerValue(items, QStringLiteral("oauth_consumer_key")), ConsumerKey);
    QCOMPARE(headerValue(items, QStringLiteral("oauth_token")), AccessToken);
    // The URL is given without a query even for GET, so the status parameter, the timestamp and
    // the nonce have to come from the received request itself.
    QVERIFY(signatureMatches(received, server->url(QStringLiteral("/resource")), ConsumerSecret, AccessSecret));
}

void TestOAuthManager::tokenDance()
{
    // Created before the first step so that the debug output of the whole dance is on record for
    // the search for secrets at the end.
    DebugCapture capture;
    UrlRecorder &browser = *this->browser;

    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy temporary(manager, &KQOAuthManager::temporaryTokenReceived);
    QSignalSpy authorization(manager, &KQOAuthManager::authorizationReceived);
    QSignalSpy access(manager, &KQOAuthManager::accessTokenReceived);
    QSignalSpy finished(manager, &KQOAuthManager::replyFinished);

    // Temporary credentials: oauth_callback="oob", no token.
    prepared(KQOAuthRequest::TemporaryCredentials, KQOAuthRequest::POST, QStringLiteral("/oauth/request_token"));
    manager->setHandleUserAuthorization(true);
    QVERIFY(manager->executeRequest(request));
    QCOMPARE(manager->lastError(), 0);
    QTRY_COMPARE(temporary.count(), 1);
    QCOMPARE(temporary.at(0).at(0).toString(), QStringLiteral("tmp-Tok_1"));
    QCOMPARE(temporary.at(0).at(1).toString(), QStringLiteral("TmpSecretValue99"));
    // The body of the temporary-token reply is handed on through requestReady. The later check
    // that this count is still 1 shows that the access-token reply is treated differently.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toByteArray(), server->replies.value("/oauth/request_token").body);
    QCOMPARE(finished.count(), 1);

    ParameterList items;
    QVERIFY(parseAuthorizationHeader(server->received.at(0).headers.value("authorization"), &items));
    QCOMPARE(headerValue(items, QStringLiteral("oauth_callback")), QStringLiteral("oob"));
    QVERIFY(headerValue(items, QStringLiteral("oauth_token")).isEmpty());
    // No token secret exists at this stage, so the signing key is the consumer secret followed by
    // & and nothing more.
    QVERIFY(signatureMatches(server->received.at(0), server->url(QStringLiteral("/oauth/request_token")),
                             ConsumerSecret, QString()));

    // The authorization page opens for the temporary token.
    QVERIFY(manager->getUserAuthorization(server->url(QStringLiteral("/oauth/authorize"))));
    QCOMPARE(manager->lastError(), 0);
    QCOMPARE(browser.urls.size(), 1);
    QCOMPARE(browser.urls.first().path(), QStringLiteral("/oauth/authorize"));
    // The comparison covers the entire query, so the page address carries the temporary token and
    // neither its secret nor any other parameter.
    QCOMPARE(browser.urls.first().query(QUrl::FullyEncoded), QStringLiteral("oauth_token=tmp-Tok_1"));

    // The verifier as typed, blanks and all.
    manager->onVerificationReceived1(QStringLiteral(" 12 34+5 "));
    QCOMPARE(authorization.count(), 1);
    QCOMPARE(authorization.at(0).at(0).toString(), QStringLiteral("tmp-Tok_1"));
    QCOMPARE(authorization.at(0).at(1).toString(), QStringLiteral(" 12 34+5 "));

    // Access token: a form POST signed with the consumer and temporary secrets.
    manager->getUserAccessTokens(server->url(QStringLiteral("/oauth/access_token")));
    QCOMPARE(manager->lastError(), 0);
    QTRY_COMPARE(access.count(), 1);
    QCOMPARE(access.at(0).at(0).toString(), AccessToken);
    QCOMPARE(access.at(0).at(1).toString(), AccessSecret);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(ready.count(), 1); // the access-token body, with its secret, is not handed on

    // Two requests, not three: the authorization page went to the URL recorder and never reached
    // the server. That is why the exchange is found at index 1.
    QCOMPARE(server->received.size(), 2);
    const ReceivedRequest &exchange = server->received.at(1);
    QCOMPARE(exchange.method, QByteArray("POST"));
    QCOMPARE(exchange.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // Emptied so that no entry of the first header, such as its oauth_callback, can answer a
    // lookup meant for the second one.
    items.clear();
    QVERIFY(parseAuthorizationHeader(exchange.headers.value("authorization"), &items));
    QCOMPARE(headerValue(items, QStringLiteral("oauth_consumer_key")), ConsumerKey);
    QCOMPARE(headerValue(items, QStringLiteral("oauth_token")), QStringLiteral("tmp-Tok_1"));
    QCOMPARE(headerValue(items, QStringLiteral("oauth_verifier")), QStringLiteral(" 12 34+5 "));
    // The check above sees the decoded value, this one the bytes as sent. Each blank of " 12 34+5
    // " becomes %20 and the plus %2B, giving %2012%2034%2B5%20, so leading and trailing blanks
    // survive too.
    QVERIFY(exchange.headers.value("authorization").contains("oauth_verifier=\"%2012%2034%2B5%20\""));
    // The temporary secret now forms the second half of the signing key. Signing with the consumer
    // secret alone, as in the first step, would fail here.
    QVERIFY(signatureMatches(exchange, server->url(QStringLiteral("/oauth/access_token")), ConsumerSecret,
                             QStringLiteral("TmpSecretValue99")));

    // The temporary token is used up.
    QVERIFY(!manager->getUserAuthorization(server->url(QStringLiteral("/oauth/authorize"))));
    QCOMPARE(manager->lastError(), int(KQOAuthManager::ManagerError));

    // Only secrets are looked for; the consumer key and the tokens are not part of this rule. On
    // failure the captured lines are printed, so the offending message can be found.
    for (const QString &secret : {ConsumerSecret, AccessSecret, QStringLiteral("TmpSecretValue99")})
        QVERIFY2(!capture.containsText(secret), qPrintable(capture.lines().join(QLatin1Char('\n'))));
}

// Calls the later steps on a manager that never received a temporary token. Requests are
// asynchronous, so an unwanted one could not be ruled out straight after the calls; instead a
// valid request is sent last and must be the first and only one the server has seen.
void TestOAuthManager::dancesStepsNeedTemporaryToken()
{
    UrlRecorder &browser = *this->browser;
    QSignalSpy authorization(manager, &KQOAuthManager::authorizationReceived);

    QVERIFY(!manager->getUserAuthorization(server->url(QStringLiteral("/oauth/authorize"))));
    QCOMPARE(manager->lastError(), int(KQOAuthManager::ManagerError));
    QVERIFY(browser.urls.isEmpty());

    // The verifier is still handed on; the exchange then has nothing to send.
    manager->onVerificationReceived1(QStringLiteral("1234"));
    QCOMPARE(authorization.count(), 1);
    QCOMPARE(authorization.at(0).at(0).toString(), QString());
    manager->getUserAccessTokens(server->url(QStringLiteral("/oauth/access_token")));
    QCOMPARE(manager->lastError(), int(KQOAuthManager::ManagerError));

    // Nothing reached the server before this request.
    QVERIFY(manager->executeRequest(
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"))));
    QTRY_COMPARE(server->received.size(), 1);
    QCOMPARE(server->received.first().path, QByteArray("/resource"));
}

// A refusal still hands its body to requestReady, so the caller can show the service's message,
// but it yields no token and leaves RequestUnauthorized in lastError.
void TestOAuthManager::temporaryTokenRefused()
{
    server->replies.insert("/oauth/request_token", {401, "Invalid signature"});
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy temporary(manager, &KQOAuthManager::temporaryTokenReceived);

    QVERIFY(manager->executeRequest(
        prepared(KQOAuthRequest::TemporaryCredentials, KQOAuthRequest::POST, QStringLiteral("/oauth/request_token"))));
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toByteArray(), QByteArray("Invalid signature"));
    QCOMPARE(temporary.count(), 0);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::RequestUnauthorized));
}

void TestOAuthManager::accessTokenRefused()
{
    // The refused body holds a well-formed token pair on purpose. The manager must go by the
    // status 401 and not take x and y for an access token just because they parse.
    server->replies.insert("/oauth/access_token", {401, "oauth_token=x&oauth_token_secret=y"});
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy temporary(manager, &KQOAuthManager::temporaryTokenReceived);
    QSignalSpy access(manager, &KQOAuthManager::accessTokenReceived);
    QSignalSpy finished(manager, &KQOAuthManager::replyFinished);

    manager->executeRequest(
        prepared(KQOAuthRequest::TemporaryCredentials, KQOAuthRequest::POST, QStringLiteral("/oauth/request_token")));
    QTRY_COMPARE(temporary.count(), 1);
    manager->onVerificationReceived1(QStringLiteral("wrong"));
    manager->getUserAccessTokens(server->url(QStringLiteral("/oauth/access_token")));
    QCOMPARE(manager->lastError(), 0);
    // replyFinished is the signal to wait for: accessTokenReceived must not come, and requestReady
    // is not emitted for the exchange. The count is 2 because the temporary-token reply finished
    // first, and that reply also accounts for the single requestReady below.
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(access.count(), 0);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::RequestUnauthorized));
}

void TestOAuthManager::replyErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");

    // Of these statuses only 401 has a code of its own; 400, 403, 404 and 500 share RequestError.
    QTest::newRow("200") << 200 << int(KQOAuthManager::NoError);
    QTest::newRow("400 bad request") << 400 << int(KQOAuthManager::RequestError);
    QTest::newRow("401 bad signature") << 401 << int(KQOAuthManager::RequestUnauthorized);
    QTest::newRow("403 duplicate status") << 403 << int(KQOAuthManager::RequestError);
    QTest::newRow("404") << 404 << int(KQOAuthManager::RequestError);
    QTest::newRow("500") << 500 << int(KQOAuthManager::RequestError);
}

void TestOAuthManager::replyErrors()
{
    QFETCH(int, status);
    QFETCH(int, error);
    server->replies.insert("/resource", {status, "canned body"});

    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy done(manager, &KQOAuthManager::authorizedRequestDone);
    QVERIFY(manager->executeRequest(
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::POST, QStringLiteral("/resource"))));
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));
    // Called after sending and before the reply is handled, this leaves NetworkError in lastError.
    // The finished reply must then overwrite it with the code for its status: the 200 row ends at
    // NoError, the 404 row at RequestError.
    manager->slotError(QNetworkReply::ConnectionRefusedError);
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(ready.at(0).at(0).toByteArray(), QByteArray("canned body"));
    QCOMPARE(done.count(), 1);
    QCOMPARE(manager->lastError(), error);
}

void TestOAuthManager::connectionRefused()
{
    // Listening without naming a port makes the system pick a free one, and leaving the block
    // closes it again. The number then belongs to a port where nothing listens, so the connection
    // is refused at once instead of timing out.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    // Set up by hand because prepared builds its URLs from the running server.
    request->initRequest(KQOAuthRequest::AuthorizedRequest,
                         QUrl(QStringLiteral("http://127.0.0.1:%1/resource").arg(closedPort)));
    request->setConsumerKey(ConsumerKey);
    request->setConsumerSecretKey(ConsumerSecret);
    request->setToken(AccessToken);
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QVERIFY(manager->executeRequest(request));
    QTRY_COMPARE(ready.count(), 1);
    // requestReady is emitted even though no HTTP answer came, with an empty body, so a caller
    // waiting for it is not left hanging. With no status to go by, the error is NetworkError and
    // not RequestError.
    QCOMPARE(ready.at(0).at(0).toByteArray(), QByteArray());
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NetworkError));
}

void TestOAuthManager::transferTimeout()
{
    // The server does not complete a canned reply with status 0, so the request's own time-out is
    // the only thing that can end this transfer.
    server->replies.insert("/silent", {0, QByteArray()});
    // The reply is gone soon after it finished: read its state as it finishes.
    QList<bool> timedOut;
    connect(manager, &KQOAuthManager::replyFinished, this,
            [&timedOut](QNetworkReply *reply) { timedOut << KQOAuthManager::timedOut(reply); });

    prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/silent"));
    request->setTimeout(300);
    QNetworkReply *reply = manager->executeRequest(request);
    QVERIFY(reply);
    QCOMPARE(KQOAuthManager::transferTimeoutOf(reply), 300);
    QVERIFY(!KQOAuthManager::timedOut(reply));
    // Comparing the whole list checks two things: the reply finished once, and it was marked as
    // timed out. The 20000 ms are only an upper limit for slow machines; the request itself gives
    // up after 300 ms.
    QTRY_COMPARE_WITH_TIMEOUT(timedOut, QList<bool>{true}, 20000);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::RequestTimedOut));

    // A request answered in time does not time out; one without a timeout has none.
    prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"));
    request->setTimeout(20000);
    QVERIFY(manager->executeRequest(request));
    // The same lambda collects both replies, so the first one's true stays at the front and the
    // second adds false.
    QTRY_COMPARE_WITH_TIMEOUT(timedOut, (QList<bool>{true, false}), 20000);
    QCOMPARE(manager->lastError(), 0);
    prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"));
    // The request had a time-out of 20000 just before. The expected 0 shows that setting it up
    // again through prepared dropped that value.
    QCOMPARE(KQOAuthManager::transferTimeoutOf(manager->executeRequest(request)), 0);
}

// The exchange is a request the manager builds itself, so the caller has no chance to set its
// time-out. It must take over the 300 ms of the temporary-token request, or a silent server would
// block the dance at its last step.
void TestOAuthManager::accessTokenExchangeKeepsTheTimeout()
{
    server->replies.insert("/oauth/access_token", {0, QByteArray()});
    prepared(KQOAuthRequest::TemporaryCredentials, KQOAuthRequest::POST, QStringLiteral("/oauth/request_token"));
    request->setTimeout(300);
    QSignalSpy temporary(manager, &KQOAuthManager::temporaryTokenReceived);
    QSignalSpy access(manager, &KQOAuthManager::accessTokenReceived);
    QVERIFY(manager->executeRequest(request));
    QTRY_COMPARE(temporary.count(), 1);
    manager->onVerificationReceived1(QStringLiteral("1234"));

    QList<bool> timedOut;
    // Connected only after the first step has finished, so the list holds the exchange's reply
    // alone.
    connect(manager, &KQOAuthManager::replyFinished, this,
            [&timedOut](QNetworkReply *reply) { timedOut << KQOAuthManager::timedOut(reply); });
    QNetworkReply *exchange = manager->getUserAccessTokens(server->url(QStringLiteral("/oauth/access_token")));
    QVERIFY(exchange);
    QCOMPARE(KQOAuthManager::transferTimeoutOf(exchange), 300);
    QTRY_COMPARE_WITH_TIMEOUT(timedOut, QList<bool>{true}, 20000);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::RequestTimedOut));
    QCOMPARE(access.count(), 0);
}

void TestOAuthManager::redirectIsNotFollowed_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("location"); // "same host", "other host" or a relative reference
    QTest::addColumn<QString>("reportedHost");
    QTest::newRow("POST 307, same host") << int(KQOAuthRequest::POST) << 307 << QByteArray("same host") << "127.0.0.1";
    QTest::newRow("POST 302, other host")
        << int(KQOAuthRequest::POST) << 302 << QByteArray("other host") << "localhost";
    QTest::newRow("GET 301, same host") << int(KQOAuthRequest::GET) << 301 << QByteArray("same host") << "127.0.0.1";
    QTest::newRow("GET 308, other host") << int(KQOAuthRequest::GET) << 308 << QByteArray("other host") << "localhost";
    // A relative Location points to the service's own host: a redirect, no refusal.
    QTest::newRow("POST 302, relative") << int(KQOAuthRequest::POST) << 302 << QByteArray("/target") << "127.0.0.1";
    QTest::newRow("GET 303, relative to the folder")
        << int(KQOAuthRequest::GET) << 303 << QByteArray("elsewhere?x=1") << "127.0.0.1";
}

void TestOAuthManager::redirectIsNotFollowed()
{
    QFETCH(int, method);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(QString, reportedHost);
    // "localhost" reaches the same server under another host name.
    QUrl target = server->url(QStringLiteral("/target"));
    // Only the host name changes and the port stays, so following the redirect by mistake would
    // reach this same server and show up in its list of received requests.
    if (location == "other host")
        target.setHost(QStringLiteral("localhost"));
    // The two placeholders ending in " host" are replaced by the full target URL, while /target
    // and elsewhere?x=1 go out exactly as written.
    const QByteArray sent = location.endsWith(" host") ? target.toEncoded() : location;
    server->replies.insert("/moved", {status, QByteArray(), "Location: " + sent + "\r\n"});
    prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::RequestHttpMethod(method), QStringLiteral("/moved"));
    QList<int> statuses;
    QList<RequestOutcome> outcomes;
    // Status and outcome are taken while the signal is being emitted, since the reply may be
    // deleted before the waiting test function continues.
    connect(manager, &KQOAuthManager::replyFinished, this, [&statuses, &outcomes](QNetworkReply *reply) {
        statuses << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcomes << requestOutcome(replyFacts(reply, QByteArray()));
    });
    QVERIFY(manager->executeRequest(request));
    QTRY_COMPARE(statuses, QList<int>{status});
    QCOMPARE(manager->lastError(), int(KQOAuthManager::RequestError));
    // One request, for /moved, proves that the target was not fetched. The manager itself reports
    // a plain RequestError; it is requestOutcome that recognises the redirect and names its host.
    QCOMPARE(server->received.size(), 1);
    QCOMPARE(server->received.first().path, QByteArray("/moved"));
    QCOMPARE(outcomes.first().kind, RequestOutcome::Redirected);
    QCOMPARE(outcomes.first().redirectHost, reportedHost);
}

// The body ceiling at its boundary, with and without an announced length.
void TestOAuthManager::replyBodyCeiling_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("cut");
    constexpr qint64 ceiling = KQOAuthManager::maxReplyBodyBytes;
    // The ceiling itself is still allowed: a body of exactly that size is read whole, and one byte
    // more is cut. Both sizes run with and without an announced length, because without one the
    // manager can only count the bytes as they arrive.
    QTest::newRow("exactly the ceiling, announced") << ceiling << true << false;
    QTest::newRow("one byte more, announced") << ceiling + 1 << true << true;
    QTest::newRow("exactly the ceiling, unannounced") << ceiling << false << false;
    QTest::newRow("one byte more, unannounced") << ceiling + 1 << false << true;
}

void TestOAuthManager::replyBodyCeiling()
{
    QFETCH(qint64, size);
    QFETCH(bool, announced);
    QFETCH(bool, cut);
    QByteArray body(size, 'x');
    body.back() = 'z'; // the last byte is there only when the whole body was read
    CannedReply large{200, body};
    large.announceLength = announced;
    server->replies.insert("/large", large);
    QList<KQOAuthManager::BodyCut> cuts;
    // Collected for uncut replies as well, so the test can also check that these report no cut.
    connect(manager, &KQOAuthManager::replyFinished, this,
            [&cuts](QNetworkReply *reply) { cuts << KQOAuthManager::bodyCutOf(reply); });
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QVERIFY(manager->executeRequest(
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/large"))));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 30000);
    QCOMPARE(cuts.size(), 1);
    if (cut) {
        QCOMPARE(manager->lastError(), int(KQOAuthManager::ReplyTooLarge));
        // With an announced length the byte count is the announced size. Without one it is what
        // had arrived when the ceiling was passed, and as the body has just one byte beyond it,
        // both cases give size.
        QCOMPARE(cuts.first().announced, announced);
        // Unannounced, it is cut once more than the ceiling has come.
        QCOMPARE(cuts.first().bytes, size);
        // An upper limit rather than an exact size: how much of a cut body is handed on is left
        // open, but it may not exceed the ceiling.
        QVERIFY(ready.at(0).at(0).toByteArray().size() <= KQOAuthManager::maxReplyBodyBytes);
    } else {
        QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));
        // Zero bytes is how an uncut reply reads.
        QCOMPARE(cuts.first().bytes, 0);
        QCOMPARE(ready.at(0).at(0).toByteArray(), body);
    }
}

// The request's time-out is for a transfer that stands still: a reply whose
// bytes keep coming is read whole, however long it takes.
void TestOAuthManager::tricklingReplyIsNotCutOff()
{
    CannedReply trickling{200, "0123456789"};
    // A step of 100 ms stays well under the 400 ms time-out set below, while the ten bytes
    // together take longer than that. A limit on the total time would cut this reply; a limit on
    // standing still must not.
    trickling.trickleMs = 100;
    server->replies.insert("/trickle", trickling);
    QList<bool> timedOut;
    connect(manager, &KQOAuthManager::replyFinished, this,
            [&timedOut](QNetworkReply *reply) { timedOut << KQOAuthManager::timedOut(reply); });
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/trickle"));
    request->setTimeout(400);
    QElapsedTimer took;
    took.start();
    QVERIFY(manager->executeRequest(request));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 30000);
    QCOMPARE(timedOut, QList<bool>{false});
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));
    QCOMPARE(ready.at(0).at(0).toByteArray(), QByteArray("0123456789"));
    // Longer than the time-out, so the time-out was there to cut it.
    QVERIFY2(took.elapsed() > 400, qPrintable(QString::number(took.elapsed())));
}

// Connects the manager's slot to the network manager several times over and expects one round of
// signals per reply all the same. Without that protection a reply would be reported again by each
// extra connection.
void TestOAuthManager::eachReplyHandledOnce()
{
    // The window connects finished() again, by signature and by pointer.
    manager->setNetworkManager(network);
    // For connections made by signature, UniqueConnection yields an invalid result if the same one
    // already exists. QVERIFY thus also makes sure that this really adds a connection.
    QVERIFY(connect(network, SIGNAL(finished(QNetworkReply *)), manager, SLOT(onRequestReplyReceived(QNetworkReply *)),
                    Qt::UniqueConnection));
    connect(network, &QNetworkAccessManager::finished, manager, &KQOAuthManager::onRequestReplyReceived);

    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy done(manager, &KQOAuthManager::authorizedRequestDone);
    QSignalSpy finished(manager, &KQOAuthManager::replyFinished);
    // Connected after all the others. Slots run in the order of their connection, so once this spy
    // has counted a reply, each handler call for it is over and a second handling would already
    // show in the counts below.
    QSignalSpy networkFinished(network, &QNetworkAccessManager::finished);

    QNetworkReply *sent = manager->executeRequest(
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource")));
    QVERIFY(sent);
    // The address is noted while the reply is known to be alive, for comparison later without
    // touching the object. The QPointer beside it turns null when the reply is deleted.
    const auto sentAddress = reinterpret_cast<quintptr>(sent);
    QPointer<QNetworkReply> first = sent;
    QTRY_COMPARE(networkFinished.count(), 1);
    QCOMPARE(ready.count(), 1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(finished.count(), 1);
    // Compared as addresses: the reply may be gone by now.
    QCOMPARE(reinterpret_cast<quintptr>(finished.at(0).at(0).value<QNetworkReply *>()), sentAddress);
    QCOMPARE(finished.at(0).at(1).toByteArray(), QByteArray("[{\"text\":\"hi\"}]"));
    QTRY_VERIFY(first.isNull()); // deleted later, once

    // A later reply (possibly at the same address) is handled again.
    QVERIFY(manager->executeRequest(
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"))));
    QTRY_COMPARE(networkFinished.count(), 2);
    QCOMPARE(ready.count(), 2);
    QCOMPARE(done.count(), 2);
    QCOMPARE(finished.count(), 2);
}

void TestOAuthManager::foreignReplyLeftover()
{
    // A reply the window sent itself through the same network manager, partly
    // read already as its data arrived (the stream).
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QSignalSpy done(manager, &KQOAuthManager::authorizedRequestDone);
    QSignalSpy finished(manager, &KQOAuthManager::replyFinished);

    // Sent past executeRequest, so the manager first meets this reply when the network manager
    // reports it finished.
    QNetworkReply *reply = network->get(QNetworkRequest(server->url(QStringLiteral("/resource"))));
    QByteArray readEarly;
    // Reads once only, the first 4 bytes, and leaves the rest in the reply's buffer. The manager
    // can then pass on just the remainder: [{"t is gone, and ext":"hi"}] is left.
    connect(reply, &QNetworkReply::readyRead, this, [&readEarly, reply]() {
        if (readEarly.isEmpty())
            readEarly = reply->read(4);
    });
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(readEarly, QByteArray("[{\"t"));
    QCOMPARE(ready.at(0).at(0).toByteArray(), QByteArray("ext\":\"hi\"}]"));
    // authorizedRequestDone is kept for requests the manager sent itself, while requestReady and
    // replyFinished also cover foreign replies.
    QCOMPARE(done.count(), 0);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(reinterpret_cast<quintptr>(finished.at(0).at(0).value<QNetworkReply *>()),
             reinterpret_cast<quintptr>(reply));
    QCOMPARE(manager->lastError(), 0);
}

void TestOAuthManager::cancelledReplyKeepsError()
{
    // An old stream that the window cuts off is no failure of the service.
    QSignalSpy ready(manager, &KQOAuthManager::requestReady);
    QNetworkReply *reply = network->get(QNetworkRequest(server->url(QStringLiteral("/resource"))));
    // The spy is already in place, as aborting finishes the reply and the manager then still emits
    // requestReady for it.
    reply->abort();
    QTRY_COMPARE(ready.count(), 1);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));

    // The same rule holds for the error slot: a cancelled operation leaves lastError alone,
    // whereas the network errors in slotError_data set it.
    manager->slotError(QNetworkReply::OperationCanceledError);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));
}

void TestOAuthManager::validation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("consumerKey");
    QTest::addColumn<QString>("consumerSecret");
    QTest::addColumn<QString>("token");

    const int authorized = KQOAuthRequest::AuthorizedRequest;
    // The address only has to be well formed. Validation stops the request before anything is
    // sent, so it does not matter whether something listens there.
    const QString url = QStringLiteral("http://127.0.0.1:1/resource");
    // Each row breaks a single condition and keeps the other values good, so a failing row points
    // directly at the check concerned.
    QTest::newRow("no endpoint") << authorized << QString() << ConsumerKey << ConsumerSecret << AccessToken;
    QTest::newRow("not http") << authorized << QStringLiteral("ftp://127.0.0.1/x") << ConsumerKey << ConsumerSecret
                              << AccessToken;
    QTest::newRow("no consumer key") << authorized << url << QString() << ConsumerSecret << AccessToken;
    QTest::newRow("no consumer secret") << authorized << url << ConsumerKey << QString() << AccessToken;
    // An empty token is an error for this request type only; authorizedRequestWithEmptyTokenIsSent
    // covers the type that allows it.
    QTest::newRow("access token without token")
        << int(KQOAuthRequest::AccessToken) << url << ConsumerKey << ConsumerSecret << QString();
}

void TestOAuthManager::validation()
{
    QFETCH(int, type);
    QFETCH(QString, url);
    QFETCH(QString, consumerKey);
    QFETCH(QString, consumerSecret);
    QFETCH(QString, token);

    request->initRequest(static_cast<KQOAuthRequest::RequestType>(type), QUrl(url));
    request->setConsumerKey(consumerKey);
    request->setConsumerSecretKey(consumerSecret);
    request->setToken(token);
    request->setTokenSecret(AccessSecret);
    QVERIFY(!request->isValid());
    // A rejected request returns null instead of a reply, so callers must check the result before
    // using it and read lastError for the reason.
    QCOMPARE(manager->executeRequest(request), nullptr);
    QCOMPARE(manager->lastError(), int(KQOAuthManager::RequestValidationError));

    // The next valid request is the first one the server sees.
    QVERIFY(manager->executeRequest(
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"))));
    // RequestValidationError from the rejected request must not stick: sending a valid one resets
    // the code.
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));
    QTRY_COMPARE(server->received.size(), 1);
}

void TestOAuthManager::authorizedRequestWithEmptyTokenIsSent()
{
    // A stored pair with only its secret still signs and sends: the service decides.
    KQOAuthRequest *sent =
        prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"));
    // Has to follow prepared, which fills in the access token for this request type.
    sent->setToken(QString());
    QVERIFY(sent->isValid());
    QVERIFY(manager->executeRequest(sent));
    QCOMPARE(manager->lastError(), int(KQOAuthManager::NoError));
    QTRY_COMPARE(server->received.size(), 1);
    // The parameter stays in the header with an empty value; it is not left out.
    QVERIFY(server->received.first().headers.value("authorization").contains("oauth_token=\"\""));
}

void TestOAuthManager::noNetworkManager()
{
    // A separate manager is needed, as the one from init already has its network manager. The
    // request passed to it is valid, so ManagerError can only come from the missing network
    // manager and not from validation.
    KQOAuthManager bare;
    QCOMPARE(bare.networkManager(), nullptr);
    QCOMPARE(bare.executeRequest(
                 prepared(KQOAuthRequest::AuthorizedRequest, KQOAuthRequest::GET, QStringLiteral("/resource"))),
             nullptr);
    QCOMPARE(bare.lastError(), int(KQOAuthManager::ManagerError));
    QCOMPARE(manager->networkManager(), network);
}

void TestOAuthManager::slotError_data()
{
    QTest::addColumn<int>("networkError");
    QTest::addColumn<int>("error");

    // Only the authentication error maps to RequestUnauthorized, in line with status 401. Refused
    // connections, TLS failures and unknown hosts are all NetworkError.
    QTest::newRow("authentication") << int(QNetworkReply::AuthenticationRequiredError)
                                    << int(KQOAuthManager::RequestUnauthorized);
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << int(KQOAuthManager::NetworkError);
    QTest::newRow("ssl") << int(QNetworkReply::SslHandshakeFailedError) << int(KQOAuthManager::NetworkError);
    QTest::newRow("host not found") << int(QNetworkReply::HostNotFoundError) << int(KQOAuthManager::NetworkError);
}

void TestOAuthManager::slotError()
{
    QFETCH(int, networkError);
    QFETCH(int, error);
    // A manager that has done nothing yet reports 0, which is NoError, so the code checked
    // afterwards must come from the slot.
    QCOMPARE(manager->lastError(), 0);
    // Called directly with no reply under way, so no finished reply replaces the code afterwards,
    // as happens in replyErrors.
    manager->slotError(static_cast<QNetworkReply::NetworkError>(networkError));
    QCOMPARE(manager->lastError(), error);
}

// Supplies main and the application object, whose event loop the network code and the QTRY waits
// need. The moc include after it is required because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestOAuthManager)
#include "tst_oauthmanager.moc"
