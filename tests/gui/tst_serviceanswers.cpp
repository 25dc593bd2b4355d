// SPDX-License-Identifier: MIT
// The window against canned answers that the stand-in service never gives: a
// token reply that comes with an error status, post answers outside 2xx and
// refusals written as a JSON error object, and the notifications they give.
#include "app/uilanguage.h"
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/debugcapture.h"
#include "support/fakehttpserver.h"
#include "support/notificationsink.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/buttonlabel.h"
#include "window/widget.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// Entry i of the list is row i of the table: a cell without an item gives an empty string instead
// of being left out, so two lists taken at different times can be compared whole.
QStringList tableTexts(QTableWidget *table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts.append(table->item(row, 0) ? table->item(row, 0)->text() : QString());
    return texts;
}

// Compares the start of a line, so a data row can give "Post refused: 300" and leave out whatever
// is printed after the status.
bool hasLineStartingWith(const DebugCapture &debug, const QString &start)
{
    for (const QString &line : debug.lines()) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs init(), the test slot and cleanup() once per data row, so a row begins with a new
// server and no settings files left over. A test puts its canned answers into server->replies,
// works the window's controls through the helper functions, and waits with the QTRY_ macros until
// the debug output, the notifications or the server's record of requests show how far the window
// has come.
class ServiceAnswersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestTokenErrorOpensNoPage_data();
    void requestTokenErrorOpensNoPage();
    void postAnswers_data();
    void postAnswers();
    void failuresAreNotified_data();
    void failuresAreNotified();
    void pinWithoutAuthorizationIsToldAndNotKept_data();
    void pinWithoutAuthorizationIsToldAndNotKept();
    void pageNoBrowserTookIsNotifiedWithItsAddress();

private:
    // Made anew by init(), so what receivedFor() returns belongs to the current row alone.
    FakeHttpServer *server = nullptr;
    // Takes the addresses the window opens, in place of a browser; null once a test has chosen to
    // do without it.
    UrlRecorder *browser = nullptr;
    // init() writes the server's address through this and cleanup() puts the earlier values back.
    ScopedOverride<ServiceConfig> config{serviceConfig()};
};

// The texts as a client with no language chosen shows them.
void ServiceAnswersTest::initTestCase()
{
    // The summaries and notice bodies in the data tables are source texts, so the comparisons
    // would fail under a translation.
    QVERIFY(installTranslation(*QCoreApplication::instance(), UiLanguage::SourceTexts));
}

void ServiceAnswersTest::init()
{
    // A run that was broken off may have left settings files, and the window reads those at
    // start-up.
    removeAppFiles();
    server = new FakeHttpServer;
    // The configuration takes both of its addresses from this server, so it has to be listening
    // first.
    QVERIFY(server->isListening());
    *config = ServiceConfig{server->url(), server->url(), QStringLiteral("ConsumerKey12345678901"),
                            QStringLiteral("ConsumerSecret0123456789012345678901234567")};
    browser = new UrlRecorder;
}

void ServiceAnswersTest::cleanup()
{
    // The test without a browser leaves null here, and deleting null does nothing.
    delete browser;
    // Put back while the server still exists, so the configuration does not point at an address
    // that nobody serves any more.
    config.restore();
    delete server;
    removeAppFiles();
}

void ServiceAnswersTest::requestTokenErrorOpensNoPage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("opened");
    // The three rows share one body, a complete token reply, so the status alone decides whether
    // the page opens.
    QTest::newRow("200") << 200 << true;
    QTest::newRow("401 with a token-shaped body") << 401 << false;
    QTest::newRow("500 with a token-shaped body") << 500 << false;
}

void ServiceAnswersTest::requestTokenErrorOpensNoPage()
{
    QFETCH(int, status);
    QFETCH(bool, opened);
    server->replies.insert("/oauth/request_token",
                           {status, "oauth_token=tmpToken&oauth_token_secret=tmpSecret&oauth_callback_confirmed=true"});

    // Declared before the window, so it captures from the window's construction until after its
    // destruction. The other tests keep this order too.
    DebugCapture debug;
    Widget window;
    authorizeButton(window)->click();
    // The page is opened, or not, while the answer is handled.
    QTRY_VERIFY(debug.containsText(QStringLiteral("Response from the service:")));
    // A failed comparison returns from the test, so first() below is reached only with an address
    // in the list.
    QCOMPARE(browser->urls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(browser->urls.first().path(), QStringLiteral("/oauth/authorize"));
}

void ServiceAnswersTest::postAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("refusal"); // the start of the refusal line; empty when the post is accepted

    QTest::newRow("200 accepted") << 200 << QByteArray("<status><text>sent #skirmish</text></status>") << QString();
    // 300 and 304 lie outside 2xx without being 4xx or 5xx errors, so a check for errors alone
    // would let them pass as accepted.
    QTest::newRow("300 is not accepted") << 300 << QByteArray() << QStringLiteral("Post refused: 300");
    QTest::newRow("304 is not accepted") << 304 << QByteArray() << QStringLiteral("Post refused: 304");
    // This row and the next carry the same message in JSON and in XML and expect the same line, so
    // the message must be taken out of either form.
    QTest::newRow("JSON error object")
        << 403 << QByteArray(R"({"request":"/1/statuses/update.xml","error":"Status is a duplicate."})")
        << QStringLiteral("Post refused: 403 \"Status is a duplicate.\"");
    QTest::newRow("XML error")
        << 403
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<hash>\n  <request>/1/statuses/update.xml</request>\n"
               "  <error>Status is a duplicate.</error>\n</hash>\n")
        << QStringLiteral("Post refused: 403 \"Status is a duplicate.\"");
}

void ServiceAnswersTest::postAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);
    server->replies.insert("/1/statuses/update.xml", {status, body});
    // The window reads its tokens when it is built, so the file has to be there before.
    writeAppFile(QStringLiteral("verification.ini"), "[General]\noauth_token=token\noauth_token_secret=secret\n");

    DebugCapture debug;
    Widget window;
    auto *texts = latestTextsTable(window);
    auto *times = latestTimesTable(window);
    // The own-posts request at start-up finds nothing here.
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
    // Taken before the click, to show afterwards that a refused post added neither a text nor a
    // time.
    const QStringList textsBefore = tableTexts(texts);
    const QStringList timesBefore = tableTexts(times);

    composer(window)->setPlainText(QStringLiteral("sent"));
    postButton(window)->click();

    if (refusal.isEmpty()) {
        // "sent" was typed, yet the tenth row (index 9) must read "sent #skirmish". The item may
        // be null while the answer is still on its way, hence the check within the polled
        // expression.
        QTRY_COMPARE(texts->item(9, 0) ? texts->item(9, 0)->text() : QString(), QStringLiteral("sent #skirmish"));
        QVERIFY(!debug.containsText(QStringLiteral("Post refused:")));
        return;
    }
    // The 304 row, for example, waits for a line that starts with "Post refused: 304" and then
    // finds both tables as they were before the click.
    QTRY_VERIFY(hasLineStartingWith(debug, refusal));
    QCOMPARE(tableTexts(texts), textsBefore);
    QCOMPARE(tableTexts(times), timesBefore);
}

void ServiceAnswersTest::failuresAreNotified_data()
{
    QTest::addColumn<QByteArray>("path"); // the request that fails
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("headers");
    // Carried as an int, which needs no metatype registration, and cast back in the test.
    QTest::addColumn<int>("kind"); // NotificationKind
    QTest::addColumn<QString>("summary");
    // The whole body: %1, %2 and %3 are the authorize, PIN and stream buttons as
    // the window names them. A body is checked whole: "Check the system clock"
    // never carries the authorize steps.
    QTest::addColumn<QString>("noticeBody");

    // A bare string literal streamed into a row becomes a QString, so the QByteArray columns need
    // values of exactly that type.
    const QByteArray post = "/1/statuses/update.xml";
    const QByteArray ownPosts = "/1/statuses/user_timeline.json";
    QTest::newRow("post refused") << post << 403 << QByteArray(R"({"error":"Status is a duplicate."})") << QByteArray()
                                  << int(NotificationKind::PostNotSent) << "Post not sent"
                                  << "The service refused the post: Status is a duplicate.";
    // The notice names the host of the Location header alone, without scheme or path. It also
    // quotes the post with its tag, though "sent" was typed and the reply has no body: the tag
    // comes from the window.
    QTest::newRow("post redirected")
        << post << 302 << QByteArray() << QByteArray("Location: http://elsewhere.example/\r\n")
        << int(NotificationKind::PostNotSent) << "Post not sent"
        << "The post did not reach the service: 302 redirect to elsewhere.example\n"
           "\u201Csent #skirmish\u201D\n1 post was not sent.\nKept for a week to be sent again.";
    // This row and the next fail on the same path with the same 401. The message in the body
    // decides between asking for a new authorization and pointing at the clock.
    QTest::newRow("stored token refused")
        << ownPosts << 401 << QByteArray("<hash><error>Could not authenticate with OAuth.</error></hash>")
        << QByteArray() << int(NotificationKind::AuthorizeAgain) << "Authorize again"
        << "The service refused the stored access token (own posts: Could not authenticate with OAuth.).\nIn the "
           "window, press %1, allow access on the page that opens, type the PIN shown there into the PIN field and "
           "press %2.";
    QTest::newRow("time stamp refused")
        << ownPosts << 401 << QByteArray(R"({"error":"Timestamp out of bounds."})") << QByteArray()
        << int(NotificationKind::CheckClock) << "Check the system clock"
        << "The service refused the time of the own posts request (Timestamp out of bounds.): check the system clock. "
           "The stream waits for %3 once the clock is right.";
}

// Each failure is shown once, through the window's one way of notifying.
void ServiceAnswersTest::failuresAreNotified()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, headers);
    QFETCH(int, kind);
    QFETCH(QString, summary);
    QFETCH(QString, noticeBody);
    server->replies.insert(path, {status, body, headers});
    writeAppFile(QStringLiteral("verification.ini"), "[General]\noauth_token=token\noauth_token_secret=secret\n");

    // Set up before the window, because the own-posts rows already fail at start-up.
    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
    // The own-posts rows need no click: the request the window sends by itself is the one that
    // fails.
    if (path == "/1/statuses/update.xml") {
        composer(window)->setPlainText(QStringLiteral("sent"));
        postButton(window)->click();
    }
    const auto kindOfRow = NotificationKind(kind);
    QTRY_COMPARE(notifications.ofKind(kindOfRow).size(), 1);
    const DesktopNotification notice = notifications.ofKind(kindOfRow).constFirst();
    QCOMPARE(notice.summary, summary);
    // replace() is used and not arg(), because arg() fills the lowest marker present. The time
    // stamp row holds %3 alone, so a first arg() would put the authorize label where the stream
    // label belongs.
    QCOMPARE(notice.body,
             QString(noticeBody)
                 .replace(QLatin1String("%1"), shownLabel(authorizeButton(window)))
                 .replace(QLatin1String("%2"), shownLabel(pinSubmitButton(window)))
                 .replace(QLatin1String("%3"), shownLabel(streamButton(window))));
    // Besides, only the stream may say that it has no authorities here.
    for (const DesktopNotification &other : notifications.received)
        QVERIFY2(other.kind == kindOfRow || other.kind == NotificationKind::TimelineNotStarted,
                 qPrintable(other.summary));
}

void ServiceAnswersTest::pinWithoutAuthorizationIsToldAndNotKept_data()
{
    QTest::addColumn<int>("status"); // of the request-token step; 0: never answered
    QTest::newRow("request token refused") << 500;
    QTest::newRow("request token never answered") << 0;
    // The test presses the authorize button for 0 and above. -1 skips that step, so the PIN is
    // typed into a window that has asked for nothing.
    QTest::newRow("no authorization started") << -1;
}

// A PIN typed while no authorization is under way is told at once, naming the
// button that starts one; nothing is sent or kept, and the field stays open.
void ServiceAnswersTest::pinWithoutAuthorizationIsToldAndNotKept()
{
    QFETCH(int, status);
    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    if (status >= 0) {
        server->replies.insert("/oauth/request_token", {status, "oauth_token=t&oauth_token_secret=s"});
        authorizeButton(window)->click();
        // For status 0 the arrival of the request is all there is to wait for. For 500 the refusal
        // must also have been handled, or the PIN would be typed while the request is still open.
        QTRY_COMPARE(server->receivedFor("/oauth/request_token").size(), 1);
        if (status > 0)
            QTRY_VERIFY(debug.containsText(QStringLiteral("Request token refused:")));
    }
    // Both controls are enabled by hand, since click() on a disabled button does nothing.
    pinField(window)->setEnabled(true);
    pinSubmitButton(window)->setEnabled(true);
    pinField(window)->setText(QStringLiteral("1234567"));
    pinSubmitButton(window)->click();

    QTRY_COMPARE(notifications.ofKind(NotificationKind::PinNotUsed).size(), 1);
    const DesktopNotification told = notifications.ofKind(NotificationKind::PinNotUsed).constFirst();
    QCOMPARE(told.summary, QStringLiteral("PIN not used"));
    // simplified() folds line breaks and runs of blanks in the button's text into single blanks,
    // the form in which the notice names it.
    QVERIFY2(told.body.contains(QStringLiteral("「%1」").arg(authorizeButton(window)->text().simplified())),
             qPrintable(told.body));
    QVERIFY(debug.containsLine(QStringLiteral("PIN not used: no authorization is under way.")));
    // Both controls still being enabled means that the PIN can be corrected or submitted again
    // without a restart.
    QVERIFY(pinField(window)->isEnabled());
    QVERIFY(pinSubmitButton(window)->isEnabled());
    // Neither the exchange of the PIN for an access token nor the storing of the number may have
    // begun.
    QVERIFY(server->receivedFor("/oauth/access_token").isEmpty());
    QVERIFY(!readAppFile("verification.ini").contains("number"));
}

// Without a browser (no opener on the path, none named), the authorization
// page's address reaches the user in a notification, not only on the debug
// output that a user who started from the menu never sees.
void ServiceAnswersTest::pageNoBrowserTookIsNotifiedWithItsAddress()
{
    delete browser; // no handler stands in for the browser
    browser = nullptr;
    // An empty folder as the whole PATH leaves no program to be found. It is declared before the
    // guard below, so PATH is put back before the folder is removed.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    const QByteArray browserVariable = qgetenv("BROWSER");
    const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    // Runs on every way out, the early returns of QVERIFY and QSKIP included, so later tests see
    // the old environment. A null value means the variable was not set, and it then stays unset
    // instead of becoming empty.
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        if (!browserVariable.isNull())
            qputenv("BROWSER", browserVariable);
        if (!defaultBrowser.isNull())
            qputenv("DEFAULT_BROWSER", defaultBrowser);
    });
    server->replies.insert("/oauth/request_token",
                           {200, "oauth_token=tmpToken&oauth_token_secret=tmpSecret&oauth_callback_confirmed=true"});

    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    authorizeButton(window)->click();
    // This line is awaited first because it is expected whether or not a browser opened. The next
    // check then tells the two cases apart.
    QTRY_VERIFY(debug.containsText(QStringLiteral("Authorization page, to open by hand if no browser shows it:")));
    if (!debug.containsText(QStringLiteral("No browser opened the authorization page.")))
        QSKIP("this platform opened the page without a browser on the path");
    QTRY_COMPARE(notifications.ofKind(NotificationKind::OpenPageByHand).size(), 1);
    const QString body = notifications.ofKind(NotificationKind::OpenPageByHand).constFirst().body;
    // tmpToken comes from the canned reply above, so the address in the notice must be complete
    // enough to open by hand.
    QVERIFY2(body.contains(server->url(QStringLiteral("/oauth/authorize")).toString()
                           + QStringLiteral("?oauth_token=tmpToken")),
             qPrintable(body));

    // Once the PIN from that page is taken, the address is no longer needed:
    // its bubble goes.
    server->replies.insert("/oauth/access_token", {200, "oauth_token=accessToken&oauth_token_secret=accessSecret"});
    // Nothing may be withdrawn before the PIN is taken, otherwise the checks at the end would
    // prove nothing.
    QVERIFY(notifications.withdrawn.isEmpty());
    // Here the field is waited for and not enabled by hand: an authorization is under way, so the
    // window opens it itself.
    QTRY_VERIFY(pinField(window)->isEnabled());
    pinField(window)->setText(QStringLiteral("1234567"));
    pinSubmitButton(window)->click();
    QTRY_VERIFY(debug.containsText(QStringLiteral("Access tokens now stored.")));
    QVERIFY(notifications.withdrawn.contains(NotificationKind::OpenPageByHand));
    // Success also withdraws the notice of a refused authorization, although no request was
    // refused in this run.
    QVERIFY(notifications.withdrawn.contains(NotificationKind::AuthorizationRefused));
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(ServiceAnswersTest)
#include "tst_serviceanswers.moc"
