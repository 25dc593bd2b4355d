// SPDX-License-Identifier: MIT
// Failures of the client's requests against the stand-in service over TLS:
// each is reported (debug line and desktop notification), none counts as a
// success, a refused stored token is reported once, no redirect is followed,
// a silent server times out without keeping the stream shut, and a huge error
// body does not become as much output.
#include "base/desktopnotifier.h"
#include "net/serviceconfig.h"
#include "oauth/kqoauthmanager.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationserver.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/testdata.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

namespace {
// The peak resident memory of this process so far, and the memory resident now.
qint64 peakResidentBytes()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, hence the factor. The value is a high-water mark that does not
    // fall when memory is released, so it can only be compared with an earlier reading.
    return qint64(usage.ru_maxrss) * 1024;
}

QString storedValue(const QString &key)
{
    // Reads through a temporary QSettings on each call. A missing key gives an empty string.
    return QSettings(appFilePath(QStringLiteral("verification.ini")), QSettings::IniFormat).value(key).toString();
}

// Shared by the cases that prepare an answer for a path and by the oversized-body rows, where the
// path also decides which action triggers the request.
const QString timelinePath = QStringLiteral("/1/statuses/user_timeline.json");
const QString updatePath = QStringLiteral("/1/statuses/update.xml");
}

// Each case sets up a failure (a revoked token, a prepared answer, a shifted clock, another
// certificate file or a wrong secret or PIN), opens a Widget and waits for the debug line and the
// notification that should follow. The window asks for its own posts and its stream without a
// click, so what concerns those requests has to be set up before the window is built. The stored
// pair is shared by the cases, which run in declared order, so a case that revokes it authorizes
// again before it ends.
class RequestFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { removeAppFiles(); }

    void wrongPinIsReportedAndKeepsTheStoredPair();
    void refusedRequestTokenIsReported();
    void secondWrongPinIsToldAtOnce();
    void revokedTokenLeavesNoReconnectingBubble();
    void unreachableServiceIsNotARefusal();
    void tlsErrorIsNotifiedOncePerFault();
    void refusedStoredTokenIsReportedOnce();
    void clockSkewRefusalSaysSo();
    void silentServerTimesOutAndTheStreamStillOpens();
    void redirectToAnotherHostIsNotFollowed();
    void hugeErrorBodyIsCut();
    void oversizedBodyIsReadNoFurther_data();
    void oversizedBodyIsReadNoFurther();

private:
    // Sends a marker and waits for it: every notification asked for before it
    // has then arrived, since they go out in order.
    bool notificationsFlushed();
    // In order of arrival and with repeats, so that count() can tell one notification from two.
    QStringList notificationSummaries() const;
    // The bubbles the client closed, by id and the summary last shown in it.
    QString closedBubbles() const;
    // The first notification with exactly this summary, or null. The pointer leads into
    // notifications.received, which grows while events are processed, so read it before the next
    // wait.
    const ReceivedNotification *notification(const QString &summary) const;
    int streamRequestsRefused() const;
    void post(Widget &window, const QString &text);

    SandboxService service;
    NotificationServer notifications;
    // Declared after the server and therefore destroyed before it, as is the timing override
    // below.
    ScopedSetting<QString> notificationBus{setNotificationBusAddress, QString()};
    ScopedOverride<NotifierTiming> notifier{notifierTiming()};
};

void RequestFailuresTest::initTestCase()
{
    // Every notification goes out as it is sent.
    notifier->minimumIntervalMs = 0;
    // The bus has to run before the server can be reached on it, and the address is handed to the
    // client only once both are up.
    QVERIFY2(notifications.startBus(), qPrintable(notifications.failure));
    QVERIFY2(notifications.serve(), qPrintable(notifications.failure));
    notificationBus.set(notifications.address());
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
}

void RequestFailuresTest::init()
{
    // A post an earlier case could not send is kept, and a new window would
    // announce it.
    QFile::remove(appFilePath(QStringLiteral("unsent.ini")));
    // Lookups by summary search the whole list, so leftovers of an earlier case or data row would
    // answer for this one.
    notifications.received.clear();
    notifications.closeCalls.clear();
    // Counts taken from the log, such as that of refused stream requests, start from zero in each
    // case.
    service.control("POST", QStringLiteral("/log/clear"));
}

void RequestFailuresTest::cleanup()
{
    // Whatever a test made the client say, no secret went to the desktop.
    QVERIFY(notificationsFlushed());
    const QString tokenSecret = storedValue(QStringLiteral("oauth_token_secret"));
    for (const ReceivedNotification &shown : std::as_const(notifications.received)) {
        for (const QString &secret : {tokenSecret, service.consumerSecret}) {
            // Any string contains the empty one, so an empty secret would make the next check fail
            // with a misleading message. The marker is in the list by now, so the loop body runs
            // at least once.
            QVERIFY(!secret.isEmpty());
            QVERIFY2(!shown.summary.contains(secret) && !shown.body.contains(secret), qPrintable(shown.body));
        }
    }
    // Undoes the clock and certificate changes of the cases that make them, before the next window
    // opens.
    service.setClockOffset(0);
    service.writeVeriCer();
}

bool RequestFailuresTest::notificationsFlushed()
{
    notifyDesktop(NotificationKind::Other, QStringLiteral("marker"), QString());
    // Waiting this way keeps the event loop running, so that messages can still go out and be
    // recorded. The result is false after 30 seconds.
    return QTest::qWaitFor([this] { return notificationSummaries().contains(QLatin1String("marker")); }, 30000);
}

QString RequestFailuresTest::closedBubbles() const
{
    QStringList closed;
    for (uint id : notifications.closeCalls) {
        // An id closed here may belong to a bubble of an earlier case, which init() removed from
        // the list. Its summary then stays empty.
        QString summary;
        // Runs to the end on purpose, since an updated bubble keeps its id. If id 7 first showed
        // "Stream lost" and then "Stream stopped", the text gets 7 "Stream stopped".
        for (const ReceivedNotification &notice : notifications.received)
            if (notice.id == id)
                summary = notice.summary;
        closed.append(QStringLiteral("%1 \"%2\"").arg(id).arg(summary));
    }
    return QStringLiteral("closed: ") + closed.join(QStringLiteral(", "));
}

QStringList RequestFailuresTest::notificationSummaries() const
{
    QStringList summaries;
    for (const ReceivedNotification &shown : notifications.received)
        summaries << shown.summary;
    return summaries;
}

const ReceivedNotification *RequestFailuresTest::notification(const QString &summary) const
{
    for (const ReceivedNotification &shown : notifications.received)
        if (shown.summary == summary)
            return &shown;
    return nullptr;
}

int RequestFailuresTest::streamRequestsRefused() const
{
    int refused = 0;
    // An entry without a status gives an undefined value, which does not equal 401 and is not
    // counted.
    for (const QJsonValue &entry : service.log())
        if (entry[QLatin1String("path")] == QLatin1String("/2/user.json") && entry[QLatin1String("status")] == 401)
            ++refused;
    return refused;
}

void RequestFailuresTest::post(Widget &window, const QString &text)
{
    // Does not wait for the answer; the caller polls for the result.
    composer(window)->setPlainText(text);
    postButton(window)->click();
}

void RequestFailuresTest::wrongPinIsReportedAndKeepsTheStoredPair()
{
    const QString token = storedValue(QStringLiteral("oauth_token"));
    const QString tokenSecret = storedValue(QStringLiteral("oauth_token_secret"));
    DebugCapture debug;
    SandboxBrowser browser;
    Widget window;
    authorizeButton(window)->click();
    // A PIN shows that the service has granted the request token, so the refusal awaited below
    // concerns the access token step.
    QTRY_VERIFY_WITH_TIMEOUT(!browser.pin.isEmpty(), 20000);
    auto *number = pinField(window);
    // Picks a PIN that is certain to be wrong: 1111111, or 2222222 in case the service issued
    // 1111111.
    number->setText(browser.pin == QLatin1String("1111111") ? QStringLiteral("2222222") : QStringLiteral("1111111"));
    pinSubmitButton(window)->click();

    QTRY_VERIFY_WITH_TIMEOUT(
        debug.containsLine(QStringLiteral("Access token refused: 401 \"Could not authenticate with OAuth.\"")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(notification(QStringLiteral("Authorization refused")), 20000);
    const QString body = notification(QStringLiteral("Authorization refused"))->body;
    QVERIFY2(body.contains(QLatin1String("401")) && body.contains(QLatin1String("PIN")), qPrintable(body));
    // Compared only after the refusal was logged and notified, when the client has already dealt
    // with the answer.
    QCOMPARE(storedValue(QStringLiteral("oauth_token")), token);
    QCOMPARE(storedValue(QStringLiteral("oauth_token_secret")), tokenSecret);
    QVERIFY(!debug.containsText(QStringLiteral("Access token received")));
}

// The once-a-minute rule that calms a flapping stream does not hold back the
// answer to what the user just did: a second wrong PIN is told as soon as the
// service has answered it, in the bubble of the first.
void RequestFailuresTest::secondWrongPinIsToldAtOnce()
{
    // Replaces the zero interval of the other cases with a full minute for this one, otherwise
    // there would be nothing to hold the second notification back.
    ScopedOverride minute(notifierTiming());
    minute->minimumIntervalMs = 60'000;
    // Earlier cases raised the same "Authorization refused" notification, perhaps less than a
    // minute ago, and must not count against the first attempt.
    resetNotificationThrottle();
    DebugCapture debug;
    SandboxBrowser browser;
    Widget window;
    const QString refused = QStringLiteral("Access token refused: 401 \"Could not authenticate with OAuth.\"");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Without this the wait below would end at once on the PIN of the first attempt.
        browser.pin.clear();
        authorizeButton(window)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!browser.pin.isEmpty(), 20000);
        pinField(window)->setText(browser.pin == QLatin1String("1111111") ? QStringLiteral("2222222")
                                                                          : QStringLiteral("1111111"));
        pinSubmitButton(window)->click();
        QTRY_VERIFY_WITH_TIMEOUT(debug.count(refused) == attempt, 20000);
        // Started once the refusal is in the debug output, so the time covers the notification
        // alone and not the request.
        QElapsedTimer answered;
        answered.start();
        // Waits up to 5 seconds although more than one is a failure, so that a late notification
        // still gets its time printed.
        QTRY_VERIFY_WITH_TIMEOUT(notificationSummaries().count(QStringLiteral("Authorization refused")) == attempt,
                                 5000);
        qInfo("wrong PIN %d told %lld ms after the service's answer", attempt, answered.elapsed());
        QVERIFY2(answered.elapsed() < 1000, qPrintable(QString::number(answered.elapsed())));
    }
    // One bubble that updates, not a stack.
    QList<const ReceivedNotification *> told;
    for (const ReceivedNotification &received : std::as_const(notifications.received))
        if (received.summary == QLatin1String("Authorization refused"))
            told << &received;
    QCOMPARE(told.size(), 2);
    // The second notification names the id of the first as the one it replaces, which makes the
    // desktop update that bubble.
    QCOMPARE(told.at(1)->replacesId, told.at(0)->id);
}

// A stream lost and then refused its stored token does not go on promising
// to reconnect by itself: the stream's bubble says it has stopped.
void RequestFailuresTest::revokedTokenLeavesNoReconnectingBubble()
{
    DebugCapture debug;
    Widget window;
    // This window's stream delivers: its own posts and its stream were taken.
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Reading TimeLine")), 20000);
    QVERIFY(!debug.containsText(QStringLiteral("Stored access token refused")));
    // Revoked before the streams are dropped. The other way round, the client could reconnect with
    // a token that is still good, and no refusal would follow.
    service.revoke();
    QVERIFY(service.dropStreams() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(
        debug.containsText(QStringLiteral("Stored access token refused by the service: \"stream\"")), 20000);
    // From here on the checks do not wait, so whatever the client has sent must have arrived
    // first.
    QVERIFY(notificationsFlushed());

    const ReceivedNotification *lost = notification(QStringLiteral("Stream lost"));
    QVERIFY(lost);
    QVERIFY2(lost->body.contains(QLatin1String("Reconnecting by itself")), qPrintable(lost->body));
    const ReceivedNotification *stopped = notification(QStringLiteral("Stream stopped"));
    QVERIFY(stopped);
    QCOMPARE(stopped->replacesId, lost->id);
    // Nothing on the stream's bubble after it promises a reconnect again.
    const ReceivedNotification *last = nullptr;
    // No break, because notifications that update a bubble share its id and the last match is what
    // the user is left with.
    for (const ReceivedNotification &received : std::as_const(notifications.received))
        if (received.id == lost->id)
            last = &received;
    QCOMPARE(last->summary, QStringLiteral("Stream stopped"));
    QVERIFY(notification(QStringLiteral("Authorize again")));

    // The later cases need a pair that the service takes.
    const QString refusedToken = storedValue(QStringLiteral("oauth_token"));
    // Uses the window that is already open. The changed token in the file shows that the new pair
    // has been stored.
    SandboxBrowser browser;
    QVERIFY(authorizeThroughWindow(window, browser));
    QTRY_VERIFY_WITH_TIMEOUT(storedValue(QStringLiteral("oauth_token")) != refusedToken, 20000);
}

void RequestFailuresTest::refusedRequestTokenIsReported()
{
    ScopedOverride config(serviceConfig());
    // The service cannot reproduce a signature made with this secret, so it refuses the very first
    // step.
    config->consumerSecret = QStringLiteral("notTheSecretOfThisClient0123456789abcdefghi");
    DebugCapture debug;
    SandboxBrowser browser;
    Widget window;
    authorizeButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        debug.containsLine(QStringLiteral("Request token refused: 401 \"Could not authenticate with OAuth.\"")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(notification(QStringLiteral("Authorization refused")), 20000);
    // Without a request token there is no page to open for a PIN.
    QVERIFY(browser.openedUrls.isEmpty());
    // The service did answer, so the notification must speak of a refusal and not of a missing
    // connection.
    QVERIFY(!notification(QStringLiteral("Service not reached")));
}

void RequestFailuresTest::unreachableServiceIsNotARefusal()
{
    // The authorization's first request is taken and never answered.
    ScopedOverride config(serviceConfig());
    // Short enough to wait for, and the source of the "2 s" in the expected messages.
    config->requestTimeoutMs = 2000;
    service.answerNext(QStringLiteral("/oauth/request_token"), {{"silent", true}});
    DebugCapture debug;
    SandboxBrowser browser;
    Widget window;
    authorizeButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Request token refused: timed out after 2 s")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(notification(QStringLiteral("Service not reached")), 20000);
    QVERIFY(notification(QStringLiteral("Service not reached"))->body.contains(QLatin1String("timed out after 2 s")));
    // The counterpart of refusedRequestTokenIsReported: no answer came, so nothing was refused.
    QVERIFY(!notification(QStringLiteral("Authorization refused")));
    QVERIFY(browser.openedUrls.isEmpty());
}

void RequestFailuresTest::tlsErrorIsNotifiedOncePerFault()
{
    // Done before the window opens its stream. cleanup() writes the usual file back.
    service.writeVeriCer(false);
    DebugCapture debug;
    Widget window;
    // One failed attempt may log several lines with this word, so the second attempt is recognized
    // by a growing count and not by a fixed number.
    auto tlsLines = [&debug] {
        int lines = 0;
        for (const QString &line : debug.lines())
            lines += line.contains(QLatin1String("certificate"), Qt::CaseInsensitive) ? 1 : 0;
        return lines;
    };
    QTRY_VERIFY_WITH_TIMEOUT(tlsLines() >= 1, 20000);
    const int firstAttempt = tlsLines();
    // Starts a second attempt that fails in the same way, which must add debug lines but no second
    // notification.
    streamButton(window)->click();
    QTRY_VERIFY_WITH_TIMEOUT(tlsLines() > firstAttempt, 20000);
    QVERIFY(notificationsFlushed());
    QCOMPARE(notificationSummaries().count(QStringLiteral("TLS error")), 1);
    QVERIFY(notification(QStringLiteral("TLS error"))->body.contains(QLatin1String("127.0.0.1")));
}

void RequestFailuresTest::refusedStoredTokenIsReportedOnce()
{
    // Revoked before the window exists, so that its first request, the one for its own posts,
    // already meets the refusal.
    service.revoke();
    DebugCapture debug;
    {
        Widget window;
        const QString refusedLine = QStringLiteral(
            "Stored access token refused by the service: \"own posts\" 401 \"Could not authenticate with OAuth.\" "
            "- authorize again");
        QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(refusedLine), 20000);
        // The own posts, then the stream three times: all refused.
        QTRY_COMPARE_WITH_TIMEOUT(streamRequestsRefused(), 1, 20000);
        auto *reopen = streamButton(window);
        // Clicked only after the previous refusal is in the log, so that three separate stream
        // requests are refused.
        reopen->click();
        QTRY_COMPARE_WITH_TIMEOUT(streamRequestsRefused(), 2, 20000);
        reopen->click();
        QTRY_COMPARE_WITH_TIMEOUT(streamRequestsRefused(), 3, 20000);
        QVERIFY(notificationsFlushed());

        // Four refused requests, one line and one notification. Both name the own posts, which
        // were refused first.
        QCOMPARE(debug.count(refusedLine), 1);
        QCOMPARE(notificationSummaries().count(QStringLiteral("Authorize again")), 1);
        QVERIFY(notification(QStringLiteral("Authorize again"))->body.contains(QLatin1String("own posts")));

        // Authorizing again stores a pair that the service takes, and the
        // bubble that asked for it is withdrawn.
        const uint bubble = notifications.lastIdOf(QStringLiteral("Authorize again"));
        // The desktop notification specification does not allow 0 as an id, so 0 cannot be a real
        // bubble.
        QVERIFY(bubble != 0);
        // Nothing was closed before the new authorization, so a close seen later in this case
        // comes after it.
        QVERIFY(notifications.closeCalls.isEmpty());
        const QString refusedToken = storedValue(QStringLiteral("oauth_token"));
        SandboxBrowser browser;
        QVERIFY(authorizeThroughWindow(window, browser));
        QTRY_VERIFY_WITH_TIMEOUT(storedValue(QStringLiteral("oauth_token")) != refusedToken, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(notifications.closeCalls.contains(bubble), 20000);
        // Closed once and not again, with the list of closed bubbles as the failure message.
        QVERIFY2(notifications.closeCalls.count(bubble) == 1, qPrintable(closedBubbles()));
        // Nothing else of this case is withdrawn; the authorization may also
        // end the authorization steps' bubbles of an earlier case.
        for (const ReceivedNotification &notice : std::as_const(notifications.received))
            QVERIFY2(notice.id == bubble || !notifications.closeCalls.contains(notice.id), qPrintable(closedBubbles()));
    }
    // A new window starts from the stored pair, and its open stream shows that the service takes
    // it. The capture outside the block keeps recording across both windows.
    Widget window;
    QTRY_VERIFY_WITH_TIMEOUT(service.openStreams() >= 1, 20000);
    QCOMPARE(debug.count(QStringLiteral("Own posts request failed:")), 0);
}

void RequestFailuresTest::clockSkewRefusalSaysSo()
{
    service.setClockOffset(3600);
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY_WITH_TIMEOUT(
        debug.containsText(QStringLiteral("Request time refused by the service: \"own posts\" 401 "
                                          "\"Timestamp out of bounds.\" - the service's clock is")),
        20000);
    // The service's clock was moved forward, so the line has to say "ahead".
    QVERIFY(debug.containsText(QStringLiteral("ahead of this system's")));
    // A new pair would not help against a wrong clock, so neither the debug output nor the desktop
    // may ask for one.
    QVERIFY(!debug.containsText(QStringLiteral("authorize again")));
    QTRY_VERIFY_WITH_TIMEOUT(notification(QStringLiteral("Check the system clock")), 20000);
    QVERIFY(!notification(QStringLiteral("Authorize again")));
}

void RequestFailuresTest::silentServerTimesOutAndTheStreamStillOpens()
{
    ScopedOverride config(serviceConfig());
    config->requestTimeoutMs = 2000;
    // Set before the window is built, since the window requests this path without a click.
    service.answerNext(timelinePath, {{"silent", true}});
    DebugCapture debug;
    Widget window;
    auto *texts = latestTextsTable(window);

    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Own posts request failed: timed out after 2 s")),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(service.openStreams() >= 1, 20000);
    // The stream is not cut by the requests' timeout.
    const int messagesBefore = listTexts(window).size();
    // Longer than the timeout of 2000 ms, so a stream under the same limit would be cut before the
    // message is sent.
    QTest::qWait(3000);
    QCOMPARE(service.injectMessage({{"text", "still streaming #skirmish"}}), 1);
    QTRY_COMPARE_WITH_TIMEOUT(listTexts(window).size(), messagesBefore + 1, 20000);

    // A post to a silent server fails the same way and is not shown as posted.
    const QString newest = cellText(texts, 9);
    // The first prepared answer was for the own posts; the post needs one for its own path.
    service.answerNext(updatePath, {{"silent", true}});
    post(window, QStringLiteral("never answered"));
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post refused: timed out after 2 s")), 20000);
    QCOMPARE(cellText(texts, 9), newest);
    QTRY_VERIFY_WITH_TIMEOUT(notification(QStringLiteral("Post not sent")), 20000);
    QVERIFY(notification(QStringLiteral("Post not sent"))->body.contains(QLatin1String("timed out")));
}

void RequestFailuresTest::redirectToAnotherHostIsNotFollowed()
{
    // Gives the tables a post to show, so the wait for row 9 can end and there is a newest text to
    // compare with.
    service.seedPost(QStringLiteral("an older post"));
    DebugCapture debug;
    Widget window;
    auto *texts = latestTextsTable(window);
    QTRY_VERIFY_WITH_TIMEOUT(!cellText(texts, 9).isEmpty(), 20000);
    const QString newest = cellText(texts, 9);
    const int postsBefore = service.posts().size();

    // The same service under another name: a followed redirect would show
    // up in its log, Authorization header and all.
    const QString target = QStringLiteral("https://localhost:%1/redirected").arg(service.apiPort);
    // Status 307 keeps the method and the body, so a client that followed it would send the whole
    // post again to the other name.
    service.answerNext(updatePath, {{"status", 307}, {"location", target}});
    post(window, QStringLiteral("redirected post"));

    // The line names only the host of the target. Once it is there, the client has decided about
    // the redirect and the log can be searched.
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post refused: 307 redirect to \"localhost\"")), 20000);
    for (const QJsonValue &entry : service.log())
        QVERIFY2(entry[QLatin1String("path")] != QLatin1String("/redirected"), "the redirect was followed");
    QCOMPARE(service.posts().size(), postsBefore);
    QCOMPARE(cellText(texts, 9), newest);
    QTRY_VERIFY_WITH_TIMEOUT(notification(QStringLiteral("Post not sent")), 20000);
    QVERIFY(notification(QStringLiteral("Post not sent"))->body.contains(QLatin1String("localhost")));
}

void RequestFailuresTest::hugeErrorBodyIsCut()
{
    const int repeat = 200000;
    const QString word = QStringLiteral("overload ");
    service.answerNext(timelinePath, {{"status", 500}, {"body", word}, {"repeat", repeat}});
    DebugCapture debug(false);
    Widget window;
    // The body is 200000 times 9 characters, so the note reads "(cut: the first 4096 of 1800000
    // bytes)".
    const QString note = QStringLiteral("(cut: the first 4096 of %1 bytes)").arg(repeat * word.size());
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsText(note), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsText(QStringLiteral("Own posts request failed: 500")), 20000);
    // Allows 12288 characters a line: room for the 4096 bytes, their escaping and the words around
    // them, yet far below the 1800000 of the body.
    for (const QString &line : debug.lines())
        QVERIFY2(line.size() < 3 * 4096, qPrintable(line.left(200)));
}

void RequestFailuresTest::oversizedBodyIsReadNoFurther_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("megabytes");
    // Whether the service states the length up front. If it does, the client can refuse by that
    // number; if not, it has to count what arrives.
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QString>("report");
    QTest::newRow("own posts, 500 MB with its length") << timelinePath << 500 << true << "Own posts request failed:";
    QTest::newRow("own posts, 500 MB without a length") << timelinePath << 500 << false << "Own posts request failed:";
    QTest::newRow("a post, 64 MB without a length") << updatePath << 64 << false << "Post refused:";
    QTest::newRow("request token, 64 MB without a length")
        << QStringLiteral("/oauth/request_token") << 64 << false << "Request token refused:";
}

void RequestFailuresTest::oversizedBodyIsReadNoFurther()
{
    QFETCH(QString, path);
    QFETCH(int, megabytes);
    QFETCH(bool, announced);
    QFETCH(QString, report);
    const QString piece = QStringLiteral("[{\"text\":\"0123456789abcdef\"},");
    // The piece has 29 characters, so 500 MB gives 17241379 repeats and 499999991 bytes, slightly
    // less than asked for because the division rounds down. The qint64 keeps the product from
    // overflowing an int from 2148 MB on.
    const int repeat = int(qint64(megabytes) * 1000 * 1000 / piece.size());
    // Status 200 leaves the size as the reason for the failure.
    service.answerNext(path, {{"status", 200}, {"body", piece}, {"repeat", repeat}, {"unannounced", !announced}});

    const qint64 residentBefore = residentBytes();
    const qint64 peakBefore = peakResidentBytes();
    {
        DebugCapture debug(false);
        Widget window;
        // The path decides what triggers the request: a post, a click on the authorize button, or
        // nothing for the own posts, which the window requests itself.
        if (path == updatePath)
            post(window, QStringLiteral("into a huge answer"));
        else if (path != timelinePath)
            authorizeButton(window)->click();
        // With a length the message can name the exact size, such as "reply of 499999991 bytes".
        // Without one the client knows only that a limit was passed, so the text expected is
        // "reply of more than".
        const QString cut = announced ? QStringLiteral("%1 reply of %2 bytes too large, read no further")
                                            .arg(report)
                                            .arg(qint64(repeat) * piece.size())
                                      : QStringLiteral("%1 reply of more than ").arg(report);
        QTRY_VERIFY2_WITH_TIMEOUT(debug.containsText(cut), qPrintable(debug.lines().join('\n').right(2000)), 60000);
        if (!announced)
            QVERIFY(debug.containsText(QStringLiteral("bytes too large, read no further")));
    }
    // Taken after the window is gone, yet the peak still includes what it used. As an earlier row
    // may already have raised the peak, the check accepts either the old peak or the resident size
    // plus eight times the reply limit, whichever is larger.
    const qint64 peakAfter = peakResidentBytes();
    qInfo("%d MB body: resident before %lld KiB, peak before %lld KiB, peak after %lld KiB", megabytes,
          residentBefore / 1024, peakBefore / 1024, peakAfter / 1024);
    // Memory stays near the ceiling: no more than a few times it above what
    // the process held before.
    QVERIFY2(peakAfter <= qMax(peakBefore, residentBefore + 8 * KQOAuthManager::maxReplyBodyBytes),
             qPrintable(QStringLiteral("peak %1 MiB, %2 MiB before").arg(peakAfter >> 20).arg(residentBefore >> 20)));
}

QTEST_MAIN(RequestFailuresTest)
#include "tst_requestfailures.moc"
