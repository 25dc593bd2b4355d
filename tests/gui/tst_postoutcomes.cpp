// SPDX-License-Identifier: MIT
// What the window does with a post's answer, in-process against a fake
// service: the tables move on only for a post the service took, a refused or
// lost post is kept and told with its text and "Send again", a duplicate is
// not kept; and what a bubble's buttons do: "Send again" sends a kept post
// once, a click on the bubble hands the desktop's activation token on.
#include "base/desktopnotifier.h"
#include "base/notificationpolicy.h"
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/debugcapture.h"
#include "support/fakehttpserver.h"
#include "support/notificationsink.h"
#include "support/otherwindow.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

const QByteArray postPath = "/1/statuses/update.xml";
const QByteArray duplicate = R"({"error":"Status is a duplicate."})";
const QString bringingToFront = QStringLiteral("Bringing the window to the front: a notification was clicked.");

QString newestText(const Widget &window)
{
    QTableWidgetItem *item = latestTextsTable(window)->item(9, 0);
    return item ? item->text() : QString();
}

// The status a received post carried, decoded.
QString statusOf(const ReceivedRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')))
        .queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded);
}

// The key of the bubble's button with this label; empty when it has none.
QString actionKey(const DesktopNotification &notice, const QString &label)
{
    for (const NotificationAction &action : notice.actions)
        if (action.label == label)
            return action.key;
    return QString();
}

// A button of a bubble pressed, as the desktop's notification service hands it on.
void press(const QString &key, const QString &activationToken = QString())
{
    emit NotificationActions::instance()->invoked(key, activationToken);
}

} // namespace

class PostOutcomesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void postAnswerDecidesWhatIsKeptAndTold_data();
    void postAnswerDecidesWhatIsKeptAndTold();
    void sendAgainSendsTheKeptPost_data();
    void sendAgainSendsTheKeptPost();
    void sendAgainPressedTwiceSendsOnce();
    void postNotSentWithdrawnOnceNoneKept_data();
    void postNotSentWithdrawnOnceNoneKept();
    void bubbleClickHandsTheActivationTokenOn();

private:
    void post(Widget &window, const QString &text);
    // Posts text, which the service refuses with 503 so that it is kept: its
    // "Post not sent" notice.
    DesktopNotification keptPost(Widget &window, const QString &text, RecordingNotificationSink &notifications);

    std::unique_ptr<FakeHttpServer> server;
    ScopedOverride<ServiceConfig> config{serviceConfig()};
};

void PostOutcomesTest::init()
{
    removeAppFiles();
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->isListening());
    server->replies.insert("/1/statuses/user_timeline.json", {200, "[]"});
    *config = ServiceConfig{server->url(), server->url(), QStringLiteral("ConsumerKey12345678901"),
                            QStringLiteral("ConsumerSecret0123456789012345678901234567")};
    config->requestTimeoutMs = 1000;
    writeAppFile(QStringLiteral("verification.ini"), "[General]\noauth_token=token\noauth_token_secret=secret\n");
}

void PostOutcomesTest::cleanup()
{
    server.reset();
    config.restore();
    removeAppFiles();
}

void PostOutcomesTest::post(Widget &window, const QString &text)
{
    composer(window)->setPlainText(text);
    postButton(window)->click();
}

DesktopNotification PostOutcomesTest::keptPost(Widget &window, const QString &text,
                                               RecordingNotificationSink &notifications)
{
    server->answerNext(postPath, {503, "over capacity"});
    const qsizetype before = notifications.ofKind(NotificationKind::PostNotSent).size();
    post(window, text);
    if (!QTest::qWaitFor([&] { return notifications.ofKind(NotificationKind::PostNotSent).size() > before; }))
        return DesktopNotification{};
    return notifications.ofKind(NotificationKind::PostNotSent).constLast();
}

void PostOutcomesTest::postAnswerDecidesWhatIsKeptAndTold_data()
{
    QTest::addColumn<int>("status"); // 0: never answered
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("taken"); // the tables move on, nothing is told
    QTest::addColumn<bool>("kept");  // kept to be sent again: "Send again", and told at the next start
    QTest::addColumn<QString>("cause");

    QTest::newRow("taken") << 200 << QByteArray("<status/>") << true << false << QString();
    QTest::newRow("duplicate: on the service already, not kept")
        << 403 << duplicate << false << false << QStringLiteral("Status is a duplicate.");
    QTest::newRow("refused: kept") << 403 << QByteArray(R"({"error":"User is over daily limit."})") << false << true
                                   << QStringLiteral("User is over daily limit.");
    QTest::newRow("service down: kept") << 503 << QByteArray("over capacity") << false << true
                                        << QStringLiteral("over capacity");
    QTest::newRow("never answered: kept") << 0 << QByteArray() << false << true << QStringLiteral("timed out");
}

void PostOutcomesTest::postAnswerDecidesWhatIsKeptAndTold()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, taken);
    QFETCH(bool, kept);
    QFETCH(QString, cause);
    server->replies.insert(postPath, {status, body});
    const QString text = QStringLiteral("first light");

    RecordingNotificationSink notifications;
    DebugCapture debug;
    {
        Widget window;
        QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
        const QString tableBefore = newestText(window);
        post(window, text);
        QTRY_COMPARE(server->receivedFor(postPath).size(), 1);
        QCOMPARE(statusOf(server->receivedFor(postPath).constFirst()), text + QStringLiteral(" #skirmish"));
        // The answer is handled once the tables move on or the post is told.
        QTRY_VERIFY(newestText(window) != tableBefore
                    || !notifications.ofKind(NotificationKind::PostNotSent).isEmpty());
        QCOMPARE(newestText(window), taken ? text + QStringLiteral(" #skirmish") : tableBefore);
        QCOMPARE(notifications.ofKind(NotificationKind::PostNotSent).size(), taken ? 0 : 1);
        if (!taken) {
            const DesktopNotification told = notifications.ofKind(NotificationKind::PostNotSent).constFirst();
            QCOMPARE(told.summary, QStringLiteral("Post not sent"));
            QVERIFY2(told.body.contains(cause), qPrintable(told.body));
            // A kept post is shown with its text, to be sent again by a press.
            QCOMPARE(told.body.contains(text + QStringLiteral(" #skirmish")), kept);
            QCOMPARE(!actionKey(told, QStringLiteral("Send again")).isEmpty(), kept);
        }
    }
    // The next start tells of the posts still kept, and only of them.
    notifications.received.clear();
    Widget next;
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 2);
    const QList<DesktopNotification> atStart = notifications.ofKind(NotificationKind::PostNotSent);
    QCOMPARE(atStart.size(), kept ? 1 : 0);
    if (kept)
        QVERIFY2(atStart.constFirst().body.contains(text + QStringLiteral(" #skirmish")),
                 qPrintable(atStart.constFirst().body));
}

void PostOutcomesTest::sendAgainSendsTheKeptPost_data()
{
    QTest::addColumn<int>("status"); // the answer to the post sent again
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stillKept");
    QTest::addColumn<bool>("listed"); // the tables show it

    QTest::newRow("taken") << 200 << QByteArray("<status/>") << false << true;
    // An earlier try reached the service after all: it counts as sent.
    QTest::newRow("duplicate counts as sent") << 403 << duplicate << false << false;
    QTest::newRow("refused again: kept") << 503 << QByteArray("over capacity") << true << false;
}

// "Send again" on the bubble of a kept post sends its text through the post
// path once more; what becomes of it follows the new answer.
void PostOutcomesTest::sendAgainSendsTheKeptPost()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, stillKept);
    QFETCH(bool, listed);
    const QString text = QStringLiteral("second chance");

    RecordingNotificationSink notifications;
    DebugCapture debug;
    {
        Widget window;
        QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
        const DesktopNotification notSent = keptPost(window, text, notifications);
        const QString sendAgain = actionKey(notSent, QStringLiteral("Send again"));
        QVERIFY2(!sendAgain.isEmpty(), qPrintable(notSent.body));
        const QString tableBefore = newestText(window);
        notifications.received.clear();

        server->replies.insert(postPath, {status, body});
        press(sendAgain);
        // The click that follows is the sign that the press was handled: the
        // post is on its way by then.
        press(QString::fromLatin1(defaultNotificationActionKey));
        QTRY_VERIFY(debug.containsLine(bringingToFront));
        QCOMPARE(debug.count(QStringLiteral("Attempting send tweet such as \"%1 #skirmish\"").arg(text)), 2);
        QTRY_COMPARE(server->receivedFor(postPath).size(), 2);
        QCOMPARE(statusOf(server->receivedFor(postPath).at(1)), text + QStringLiteral(" #skirmish"));
        // Its answer is handled once the tables or the notices change, or the
        // duplicate is noted.
        QTRY_VERIFY(newestText(window) != tableBefore || !notifications.received.isEmpty()
                    || debug.containsText(QStringLiteral("Kept post already on the service:")));
        QCOMPARE(newestText(window) == text + QStringLiteral(" #skirmish"), listed);
        const QList<DesktopNotification> told = notifications.ofKind(NotificationKind::PostNotSent);
        QCOMPARE(told.size(), stillKept ? 1 : 0);
        if (stillKept)
            QCOMPARE(actionKey(told.constFirst(), QStringLiteral("Send again")), sendAgain);
    }
    notifications.received.clear();
    Widget next;
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 2);
    QCOMPARE(notifications.ofKind(NotificationKind::PostNotSent).size(), stillKept ? 1 : 0);
}

// A press that comes again while the post is on its way, or after it was
// sent, sends nothing more.
void PostOutcomesTest::sendAgainPressedTwiceSendsOnce()
{
    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
    const QString sendAgain =
        actionKey(keptPost(window, QStringLiteral("only once"), notifications), QStringLiteral("Send again"));
    QVERIFY(!sendAgain.isEmpty());

    server->replies.insert(postPath, {200, "<status/>"});
    const QString attempt = QStringLiteral("Attempting send tweet such as \"only once #skirmish\"");
    press(sendAgain);
    press(sendAgain);
    // The click that follows is the sign that the presses were handled.
    press(QString::fromLatin1(defaultNotificationActionKey));
    QTRY_COMPARE(debug.count(bringingToFront), 1);
    QCOMPARE(debug.count(attempt), 2); // the post and one sending again
    QTRY_COMPARE(newestText(window), QStringLiteral("only once #skirmish"));
    press(sendAgain);
    press(QString::fromLatin1(defaultNotificationActionKey));
    QTRY_COMPARE(debug.count(bringingToFront), 2);
    QCOMPARE(debug.count(attempt), 2);
    QCOMPARE(server->receivedFor(postPath).size(), 2);
}

void PostOutcomesTest::postNotSentWithdrawnOnceNoneKept_data()
{
    QTest::addColumn<int>("status"); // the answer to one of the two posts sent again
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withdrawn");

    QTest::newRow("both taken: none kept") << 200 << QByteArray("<status/>") << true;
    QTest::newRow("one on the service already: none kept") << 403 << duplicate << true;
    QTest::newRow("one refused again: still kept") << 503 << QByteArray("over capacity") << false;
}

// "Post not sent" names the kept posts and offers "Send again" for them: its
// bubble goes once the last of them is sent, and not while one is kept.
void PostOutcomesTest::postNotSentWithdrawnOnceNoneKept()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, withdrawn);

    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
    QVERIFY(!keptPost(window, QStringLiteral("first of two"), notifications).actions.isEmpty());
    const QString sendAgain =
        actionKey(keptPost(window, QStringLiteral("second of two"), notifications), QStringLiteral("Send again"));
    QVERIFY(!sendAgain.isEmpty());
    // Keeping a post withdraws nothing.
    QCOMPARE(notifications.withdrawn, QList<NotificationKind>());

    server->replies.insert(postPath, {200, "<status/>"});
    server->answerNext(postPath, {status, body});
    notifications.received.clear();
    press(sendAgain);
    QTRY_COMPARE(server->receivedFor(postPath).size(), 4);
    if (withdrawn) {
        // Only once both answers were handled: none is kept then, and no
        // bubble came after it.
        QTRY_COMPARE(notifications.withdrawn, QList<NotificationKind>{NotificationKind::PostNotSent});
        QCOMPARE(notifications.ofKind(NotificationKind::PostNotSent).size(), 0);
        return;
    }
    // The one press's bubble, for the post still kept, is the sign both
    // answers were handled.
    QTRY_VERIFY(!notifications.ofKind(NotificationKind::PostNotSent).isEmpty()
                && debug.containsText(QStringLiteral("Kept post sent again:")));
    for (const DesktopNotification &told : notifications.ofKind(NotificationKind::PostNotSent))
        QVERIFY2(told.body.contains(QStringLiteral("\n1 post")), qPrintable(told.body));
    QCOMPARE(notifications.withdrawn, QList<NotificationKind>());
}

void PostOutcomesTest::bubbleClickHandsTheActivationTokenOn()
{
    const QByteArray before = qgetenv("XDG_ACTIVATION_TOKEN");
    const auto restore = qScopeGuard([&] {
        if (before.isNull())
            qunsetenv("XDG_ACTIVATION_TOKEN");
        else
            qputenv("XDG_ACTIVATION_TOKEN", before);
    });
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    QVERIFY(activateOtherWindow(other));

    press(QString::fromLatin1(defaultNotificationActionKey), QStringLiteral("token-42"));
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-42"));
}

QTEST_MAIN(PostOutcomesTest)
#include "tst_postoutcomes.moc"
