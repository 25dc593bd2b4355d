// SPDX-License-Identifier: MIT
// The PIN flow against the stand-in service over TLS, the stored pair, and the
// own posts that follow it.
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QUrlQuery>
#include <QtTest>

class AuthorizationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { removeAppFiles(); }

    void pinFlowStoresThePairAndShowsOwnPosts_data();
    void pinFlowStoresThePairAndShowsOwnPosts();
    void storedPairIsUsedAtTheNextStart();
    void rejectedPinKeepsTheEarlierPair_data();
    void rejectedPinKeepsTheEarlierPair();
    void eachFinishedReplyIsHandledOnce();
    void withoutABrowserThePageAddressIsWrittenOut();

private:
    SandboxService service;
};

void AuthorizationTest::initTestCase()
{
    QVERIFY(service.start());
    service.pointClientHere();
    service.seedPost(QStringLiteral("oldest post"), QStringLiteral("Mon Aug 25 09:00:01 +0000 2008"));
    service.seedPost(QStringLiteral("middle post #skirmish"), QStringLiteral("Tue Aug 26 10:30:02 +0000 2008"));
    service.seedPost(QString::fromUtf8("最新の投稿"), QStringLiteral("Wed Aug 27 13:08:45 +0000 2008"));
}

void AuthorizationTest::init()
{
    removeAppFiles();
    service.writeVeriCer();
    service.control("POST", QStringLiteral("/log/clear"));
}

void AuthorizationTest::pinFlowStoresThePairAndShowsOwnPosts_data()
{
    // Appended to the API and stream base URLs: every request path stays the same.
    QTest::addColumn<QString>("baseSuffix");
    QTest::newRow("bases without a trailing slash") << QString();
    QTest::newRow("bases with a trailing slash") << QStringLiteral("/");
}

void AuthorizationTest::pinFlowStoresThePairAndShowsOwnPosts()
{
    QFETCH(QString, baseSuffix);
    ScopedOverride config(serviceConfig());
    config->apiBase.setPath(baseSuffix);
    config->streamBase.setPath(baseSuffix);

    DebugCapture debug;
    SandboxBrowser browser;
    Widget window;
    window.show();
    QVERIFY(debug.containsLine(QStringLiteral("Not Verified Yet.")));

    QVERIFY2(authorizeThroughWindow(window, browser), qPrintable(browser.failure));

    // The browser was sent to the service's page for the temporary token.
    QCOMPARE(browser.openedUrls.size(), 1);
    const QUrl page = browser.openedUrls.first();
    QCOMPARE(page.scheme(), QStringLiteral("https"));
    QCOMPARE(page.port(), service.apiPort);
    QCOMPARE(page.path(), QStringLiteral("/oauth/authorize"));
    QVERIFY(!QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token")).isEmpty());

    // The number field is locked again and the file holds exactly the three keys.
    QVERIFY(!pinField(window)->isEnabled());
    QVERIFY(!pinSubmitButton(window)->isEnabled());
    QSettings stored(appFilePath("verification.ini"), QSettings::IniFormat);
    QCOMPARE(stored.childKeys().size(), 3);
    QCOMPARE(stored.value("number").toString(), browser.pin);

    // Own posts arrive right after the pair is stored, newest in the last row.
    auto *texts = latestTextsTable(window);
    auto *times = latestTimesTable(window);
    QTRY_COMPARE(cellText(texts, 9), QString::fromUtf8("最新の投稿"));
    QCOMPARE(cellText(texts, 8), QStringLiteral("middle post #skirmish"));
    QCOMPARE(cellText(texts, 7), QStringLiteral("oldest post"));
    QCOMPARE(cellText(times, 129), QStringLiteral("27 13:08:45"));
    QCOMPARE(cellText(times, 128), QStringLiteral("26 10:30:02"));
    QCOMPARE(cellText(times, 127), QStringLiteral("25 09:00:01"));
    QCOMPARE(cellText(texts, 6), QString());

    QVERIFY(debug.containsText(QStringLiteral("Access token received:")));
    QVERIFY(debug.containsLine(
        QStringLiteral("Access tokens now stored. You are ready to send Tweets from user's account!")));

    // Every exchange was accepted by the service's OAuth checks, over https.
    for (const char *path : {"/oauth/request_token", "/oauth/access_token", "/1/statuses/user_timeline.json"})
        QCOMPARE(service.acceptedRequests(QString::fromLatin1(path)).size(), 1);
    const QJsonObject timeline = service.acceptedRequests("/1/statuses/user_timeline.json").first().toObject();
    QCOMPARE(timeline.value("scheme").toString(), QStringLiteral("https"));
    QCOMPARE(timeline.value("query").toObject().value("count").toString(), QStringLiteral("131"));

    // The finished own-posts reply opened the stream.
    QTRY_COMPARE(service.openStreams(), 1);
}

void AuthorizationTest::storedPairIsUsedAtTheNextStart()
{
    {
        SandboxBrowser browser;
        Widget window;
        QVERIFY2(authorizeThroughWindow(window, browser), qPrintable(browser.failure));
    }
    service.control("POST", QStringLiteral("/log/clear"));

    DebugCapture debug;
    Widget window;
    window.show();
    QVERIFY(debug.containsLine(QStringLiteral("Initializing Own Posts")));
    QTRY_COMPARE(cellText(latestTextsTable(window), 9), QString::fromUtf8("最新の投稿"));
    QCOMPARE(service.acceptedRequests("/oauth/request_token").size(), 0);
    QCOMPARE(service.acceptedRequests("/1/statuses/user_timeline.json").size(), 1);
    QTRY_COMPARE(service.acceptedRequests("/2/user.json").size(), 1);
}

void AuthorizationTest::rejectedPinKeepsTheEarlierPair_data()
{
    // What is typed into the number field; "%1" stands for the PIN the page showed.
    QTest::addColumn<QString>("typed");
    QTest::newRow("wrong digits") << QStringLiteral("0000000");
    // Handed over exactly as typed, blanks and all: the service judges it.
    QTest::newRow("the shown PIN with blanks around") << QStringLiteral(" %1 ");
}

void AuthorizationTest::rejectedPinKeepsTheEarlierPair()
{
    QFETCH(QString, typed);
    SandboxBrowser browser;
    Widget window;
    QVERIFY2(authorizeThroughWindow(window, browser), qPrintable(browser.failure));
    const QByteArray pairBefore = readAppFile("verification.ini");

    DebugCapture debug;
    browser.pin.clear();
    authorizeButton(window)->click();
    QTRY_VERIFY(!browser.pin.isEmpty());
    const QString pin = typed.contains(QLatin1String("%1")) ? typed.arg(browser.pin) : typed;
    auto *number = pinField(window);
    number->setText(pin);
    service.control("POST", QStringLiteral("/log/clear"));
    pinSubmitButton(window)->click();

    QTRY_VERIFY(!service.log().isEmpty());
    const QJsonObject exchange = service.log().first().toObject();
    QCOMPARE(exchange.value("path").toString(), QStringLiteral("/oauth/access_token"));
    // The service's log keeps the header's items as they came, percent-encoded.
    QCOMPARE(QUrl::fromPercentEncoding(
                 exchange.value("authorization").toObject().value("oauth_verifier").toString().toLatin1()),
             pin);
    QVERIFY(!exchange.value("accepted").toBool());
    // The refusal is handled once its report is out: only then can nothing more follow.
    QTRY_VERIFY(debug.containsText(QStringLiteral("Access token refused:")));
    QVERIFY(!debug.containsText(QStringLiteral("Access token received:")));
    QSettings stored(appFilePath("verification.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("number").toString(), pin);
    QVERIFY(pairBefore.contains(stored.value("oauth_token").toByteArray()));
    QVERIFY(pairBefore.contains(stored.value("oauth_token_secret").toByteArray()));
}

void AuthorizationTest::eachFinishedReplyIsHandledOnce()
{
    SandboxBrowser browser;
    Widget window;
    window.show();
    QVERIFY2(authorizeThroughWindow(window, browser), qPrintable(browser.failure));
    auto *texts = latestTextsTable(window);
    QTRY_COMPARE(cellText(texts, 9), QString::fromUtf8("最新の投稿"));
    QTRY_COMPARE(service.openStreams(), 1);

    // A second authorization requests the own posts a second time.
    QVERIFY2(authorizeThroughWindow(window, browser), qPrintable(browser.failure));
    QTRY_COMPARE(service.acceptedRequests("/1/statuses/user_timeline.json").size(), 2);
    QTRY_COMPARE(service.acceptedRequests("/2/user.json").size(), 2);
    QTRY_COMPARE(service.openStreams(), 1);

    // One finished post reply now reaches the own-posts handler once, not once per request made.
    DebugCapture debug;
    composer(window)->setPlainText(QStringLiteral("handled once"));
    postButton(window)->click();
    QTRY_COMPARE(cellText(texts, 9), QStringLiteral("handled once #skirmish"));
    QCOMPARE(cellText(texts, 8), QString::fromUtf8("最新の投稿"));
    // A later post's reply handled: a second handling of the first would have come before it.
    composer(window)->setPlainText(QStringLiteral("handled after it"));
    postButton(window)->click();
    QTRY_COMPARE(cellText(texts, 9), QStringLiteral("handled after it #skirmish"));
    QCOMPARE(debug.count(QStringLiteral("requestReady-OwnPosts")), 2);
    QCOMPARE(cellText(texts, 8), QStringLiteral("handled once #skirmish"));
    QCOMPARE(cellText(texts, 7), QString::fromUtf8("最新の投稿"));
}

void AuthorizationTest::withoutABrowserThePageAddressIsWrittenOut()
{
    // No URL handler and the offscreen platform: nothing can open the page.
    DebugCapture debug;
    Widget window;
    window.show();
    authorizeButton(window)->click();
    const QString prefix = QStringLiteral("No browser opened the authorization page. Open it yourself: ");
    QString line;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QString &candidate : debug.lines())
                if (candidate.startsWith(prefix))
                    line = candidate;
            return !line.isEmpty();
        }(),
        20000);

    // The address is the service's page for the temporary token it just issued.
    QString address = line.mid(prefix.size());
    QVERIFY(address.startsWith('"') && address.endsWith('"'));
    const QUrl page(address.mid(1, address.size() - 2), QUrl::StrictMode);
    QCOMPARE(page.port(), service.apiPort);
    QCOMPARE(page.path(), QStringLiteral("/oauth/authorize"));
    const QString token = QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token"));
    QVERIFY(!token.isEmpty());

    // The user opens it by hand, grants access and types the PIN: authorized.
    const QString pin = service.control("POST", QStringLiteral("/authorize"), {{"oauth_token", token}})
                            .toObject()
                            .value("pin")
                            .toString();
    QVERIFY(!pin.isEmpty());
    QTest::keyClicks(pinField(window), pin);
    pinSubmitButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(storedTokensPresent(), 20000);
    QTRY_VERIFY(debug.containsText(QStringLiteral("Access token received:")));
}

QTEST_MAIN(AuthorizationTest)
#include "tst_authorization.moc"
