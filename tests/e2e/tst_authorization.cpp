// SPDX-License-Identifier: MIT
// The PIN flow against the stand-in service over TLS, the stored pair, and the
// own posts that follow it.
#include "net/serviceconfig.h"
#include "oauth/kqoauthmanager.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationsink.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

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
    void authorizeEmptiesThePinField();
    void refusedPinThenTheRightOneSendsExactlyTheRightOne_data();
    void refusedPinThenTheRightOneSendsExactlyTheRightOne();
    void eachFinishedReplyIsHandledOnce();
    void withoutABrowserThePageAddressIsWrittenOut();
    void anOpenerThatFailsGivesTheAddress_data();
    void anOpenerThatFailsGivesTheAddress();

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

// The PIN of an earlier page, typed or stored, is never sent with a new one.
void AuthorizationTest::authorizeEmptiesThePinField()
{
    SandboxBrowser browser;
    writeAppFile("verification.ini",
                 QByteArrayLiteral("[General]\nnumber=7654321\noauth_token=t\noauth_token_secret=s\n"));
    Widget window;
    window.show();
    auto *field = pinField(window);
    // The stored number is shown at start, greyed, as the form has it.
    QCOMPARE(field->text(), QStringLiteral("7654321"));
    QVERIFY(!field->isEnabled());

    authorizeButton(window)->click();
    QVERIFY(field->isEnabled());
    QCOMPARE(field->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!browser.pin.isEmpty(), 20000);
    QTest::keyClicks(field, QStringLiteral("1111111"));

    // Pressed again before the PIN was sent: the typed one goes with its page.
    browser.pin.clear();
    authorizeButton(window)->click();
    QCOMPARE(field->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!browser.pin.isEmpty(), 20000);
}

void AuthorizationTest::refusedPinThenTheRightOneSendsExactlyTheRightOne_data()
{
    // Whether the authorize button is pressed again before the second PIN.
    QTest::addColumn<bool>("newPage");
    QTest::newRow("the same page") << false;
    QTest::newRow("a new page") << true;
}

// A person types a wrong PIN, then clicks into the field and types the right
// one: exactly what was typed the second time reaches the service.
void AuthorizationTest::refusedPinThenTheRightOneSendsExactlyTheRightOne()
{
    QFETCH(bool, newPage);
    SandboxBrowser browser;
    Widget window;
    window.show();
    DebugCapture debug;
    authorizeButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!browser.pin.isEmpty(), 20000);
    QString pin = browser.pin;
    auto *field = pinField(window);
    QVERIFY(field->isEnabled());
    const auto clickIntoTheField = [field] {
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() - 4, field->height() / 2));
    };
    clickIntoTheField();
    const QString wrong = pin.startsWith(QLatin1Char('1')) ? QStringLiteral("2222222") : QStringLiteral("1111111");
    QTest::keyClicks(field, wrong);
    pinSubmitButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsText(QStringLiteral("Access token refused:")), 20000);

    // Not as after success (the PIN greyed in its field): the field is open
    // again and the refused PIN is gone from it.
    QVERIFY(field->isEnabled());
    QVERIFY(pinSubmitButton(window)->isEnabled());
    QCOMPARE(field->text(), QString());
    if (newPage) {
        browser.pin.clear();
        authorizeButton(window)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!browser.pin.isEmpty(), 20000);
        pin = browser.pin;
        QCOMPARE(field->text(), QString());
    }
    clickIntoTheField();
    QTest::keyClicks(field, pin);
    service.control("POST", QStringLiteral("/log/clear"));
    pinSubmitButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsText(QStringLiteral("Access token received:")), 20000);

    QStringList verifiers;
    for (const QJsonValue &entry : service.log()) {
        const QJsonObject exchange = entry.toObject();
        if (exchange.value("path").toString() == QLatin1String("/oauth/access_token"))
            verifiers << QUrl::fromPercentEncoding(
                exchange.value("authorization").toObject().value("oauth_verifier").toString().toLatin1());
    }
    QCOMPARE(verifiers, QStringList{pin});
    QSettings stored(appFilePath("verification.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("number").toString(), pin);
    // Now it was taken: the field keeps it, greyed.
    QVERIFY(!field->isEnabled());
    QCOMPARE(field->text(), pin);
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

void AuthorizationTest::anOpenerThatFailsGivesTheAddress_data()
{
    // The opener's last words and exit status; empty: no program at that path.
    QTest::addColumn<QByteArray>("ending");
    QTest::addColumn<bool>("opened");
    QTest::newRow("no browser behind the opener") << QByteArray("exit 3") << false;
    QTest::newRow("the opener is killed") << QByteArray("kill -9 $$") << false;
    QTest::newRow("the opener cannot start") << QByteArray() << false;
    QTest::newRow("a browser took the page") << QByteArray("exit 0") << true;
}

// The desktop's opener (xdg-open) starts, and then fails for lack of a
// browser: the page's address still reaches the person, at once.
void AuthorizationTest::anOpenerThatFailsGivesTheAddress()
{
    QFETCH(QByteArray, ending);
    QFETCH(bool, opened);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString opener = scratch.filePath(QStringLiteral("xdg-open"));
    const QString handed = scratch.filePath(QStringLiteral("handed"));
    if (!ending.isEmpty()) {
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // As xdg-open without a browser: a screenful of complaints on stderr.
        script.write("#!/bin/sh\nfor i in $(seq 17); do echo \"xdg-open: no method available $i\" >&2; done\n"
                     "echo $$ > '"
                     + handed.toUtf8() + ".pid'\nprintf '%s' \"$1\" > '" + handed.toUtf8() + ".part' && mv '"
                     + handed.toUtf8() + ".part' '" + handed.toUtf8() + "'\n" + ending + "\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    KQOAuthManager::setPageOpener(opener);
    const auto restore = qScopeGuard([] { KQOAuthManager::setPageOpener(QString()); });

    // What reaches this process's standard error meanwhile, where a
    // forwarded opener would write its complaints.
    QTemporaryFile errors;
    QVERIFY(errors.open());
    fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    QVERIFY(savedError >= 0 && dup2(errors.handle(), STDERR_FILENO) >= 0);
    const auto restoreError = qScopeGuard([savedError] {
        fflush(stderr);
        dup2(savedError, STDERR_FILENO);
        close(savedError);
    });
    const auto errorsWritten = [&errors] {
        fflush(stderr);
        QFile written(errors.fileName());
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    };

    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    window.show();
    authorizeButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsText(QStringLiteral("Authorization page, to open by hand")), 20000);
    if (!ending.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(handed), 20000);
        QFile address(handed);
        QVERIFY(address.open(QIODevice::ReadOnly));
        const QUrl page(QString::fromUtf8(address.readAll()), QUrl::StrictMode);
        QCOMPARE(page.path(), QStringLiteral("/oauth/authorize"));
        QVERIFY(!QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token")).isEmpty());
    }
    if (opened) {
        // Once the opener is gone and reaped, its end has been heard.
        QFile pidFile(handed + QStringLiteral(".pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const QString process = QStringLiteral("/proc/") + QString::fromLatin1(pidFile.readAll().trimmed());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(process), 20000);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(notifications.ofKind(NotificationKind::OpenPageByHand).isEmpty());
        QVERIFY(!errorsWritten().contains("no method available"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(notifications.ofKind(NotificationKind::OpenPageByHand).size(), 1, 20000);
    const QString body = notifications.ofKind(NotificationKind::OpenPageByHand).first().body;
    const QString address = body.mid(body.lastIndexOf(QLatin1Char('\n')) + 1);
    const QUrl page(address, QUrl::StrictMode);
    QCOMPARE(page.port(), service.apiPort);
    QCOMPARE(page.path(), QStringLiteral("/oauth/authorize"));
    QVERIFY(!QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token")).isEmpty());
    QCOMPARE(
        debug.count(QStringLiteral("No browser opened the authorization page. Open it yourself: \"%1\"").arg(address)),
        1);
    // The opener's complaints stay out of the debug output and the standard error.
    QVERIFY(!debug.containsText(QStringLiteral("no method available")));
    QVERIFY(!errorsWritten().contains("no method available"));
}

QTEST_MAIN(AuthorizationTest)
#include "tst_authorization.moc"
