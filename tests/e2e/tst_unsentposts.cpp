// SPDX-License-Identifier: MIT
// Posts the service refused or never got, against the stand-in service and a
// recording notification service on a private bus: kept across a restart,
// announced once, sent again exactly once through the bubble's "Send again";
// a duplicate refusal counts as sent. A click on a bubble brings the window
// to the front.
#include "app/unsentposts.h"
#include "base/desktopnotifier.h"
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationserver.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

namespace {

const QString updatePath = QStringLiteral("/1/statuses/update.xml");

} // namespace

class UnsentPostsE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase() { removeAppFiles(); }

    void keptAcrossARestartAndSentAgainOnce();
    void duplicateRefusalIsNotKept();
    void bubbleClickBringsTheWindowToTheFront();

private:
    void post(Widget &window, const QString &text);
    int postsWithText(const QString &text) const;
    // The kept posts as the file holds them.
    QStringList keptTexts() const;
    // The latest bubble with this summary, once it arrived.
    std::optional<ReceivedNotification> bubble(const QString &summary);

    SandboxService service;
    NotificationServer notifications;
    ScopedSetting<QString> bus{setNotificationBusAddress, QString()};
    ScopedOverride<NotifierTiming> timing{notifierTiming()};
};

void UnsentPostsE2eTest::initTestCase()
{
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    timing->minimumIntervalMs = 0;
    notifications.capabilities = {QStringLiteral("body"), QStringLiteral("actions")};
    QVERIFY2(notifications.startBus() && notifications.serve(), qPrintable(notifications.failure));
    bus.set(notifications.address());
}

void UnsentPostsE2eTest::init()
{
    QFile::remove(appFilePath(QStringLiteral("unsent.ini")));
    notifications.received.clear();
}

void UnsentPostsE2eTest::post(Widget &window, const QString &text)
{
    composer(window)->setPlainText(text);
    postButton(window)->click();
}

int UnsentPostsE2eTest::postsWithText(const QString &text) const
{
    int count = 0;
    for (const QJsonValue &post : service.posts())
        count += post.toObject().value("text").toString() == text ? 1 : 0;
    return count;
}

QStringList UnsentPostsE2eTest::keptTexts() const
{
    QSettings file(appFilePath(QStringLiteral("unsent.ini")), QSettings::IniFormat);
    QStringList texts;
    for (const QString &group : file.childGroups())
        texts << file.value(group + QStringLiteral("/text")).toString();
    return texts;
}

std::optional<ReceivedNotification> UnsentPostsE2eTest::bubble(const QString &summary)
{
    std::optional<ReceivedNotification> latest;
    for (const ReceivedNotification &notification : notifications.sentSoFar())
        if (notification.summary == summary)
            latest = notification;
    return latest;
}

void UnsentPostsE2eTest::keptAcrossARestartAndSentAgainOnce()
{
    ScopedOverride config(serviceConfig());
    config->requestTimeoutMs = 2000;
    const QString refused = QStringLiteral("refused post %1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString unanswered = QStringLiteral("unanswered post %1").arg(QDateTime::currentMSecsSinceEpoch());
    {
        DebugCapture debug;
        Widget window;
        service.answerNext(updatePath,
                           {{"status", 403},
                            {"body", "<hash><error>User is over daily limit.</error></hash>"},
                            {"content_type", "application/xml"}});
        post(window, refused);
        QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post kept to be sent again: 1")), 20000);
        service.answerNext(updatePath, {{"silent", true}});
        post(window, unanswered);
        QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post kept to be sent again: 2")), 20000);

        // The bubble shows the text and offers to send it again.
        std::optional<ReceivedNotification> last;
        QTRY_VERIFY_WITH_TIMEOUT((last = bubble(QStringLiteral("Post not sent")))
                                     && last->actions.contains(QLatin1String("resend:2")),
                                 20000);
        QVERIFY2(last->body.contains(unanswered + QStringLiteral(" #skirmish")), qPrintable(last->body));
        QVERIFY(last->body.contains(QLatin1String("timed out")));
        QCOMPARE(last->actions, (QStringList{"default", "skirmish", "resend:2", "Send again"}));
    }
    QCOMPARE(keptTexts(),
             (QStringList{refused + QStringLiteral(" #skirmish"), unanswered + QStringLiteral(" #skirmish")}));
    QCOMPARE(postsWithText(refused + QStringLiteral(" #skirmish")), 0);
    notifications.received.clear();

    // The next start announces both once, and one press sends each once,
    // however often the service reports the press.
    DebugCapture debug;
    Widget window;
    std::optional<ReceivedNotification> announced;
    QTRY_VERIFY_WITH_TIMEOUT((announced = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);
    QVERIFY2(announced->body.startsWith(QLatin1String("2 posts were not sent")), qPrintable(announced->body));
    QCOMPARE(announced->actions, (QStringList{"default", "skirmish", "resend:1,2", "Send again"}));
    QVERIFY(notifications.invokeAction(announced->id, QStringLiteral("resend:1,2")));
    QVERIFY(notifications.invokeAction(announced->id, QStringLiteral("resend:1,2")));
    QTRY_COMPARE_WITH_TIMEOUT(debug.count(QStringLiteral("Kept post sent again: 1"))
                                  + debug.count(QStringLiteral("Kept post sent again: 2")),
                              2, 20000);
    QCOMPARE(postsWithText(refused + QStringLiteral(" #skirmish")), 1);
    QCOMPARE(postsWithText(unanswered + QStringLiteral(" #skirmish")), 1);
    QCOMPARE(keptTexts(), QStringList());

    // A press after they were sent sends nothing: the click that follows it
    // is the sign that it was handled.
    const int requests = service.requests(updatePath).size();
    QVERIFY(notifications.invokeAction(announced->id, QStringLiteral("resend:1,2")));
    QVERIFY(notifications.invokeAction(announced->id, QStringLiteral("default")));
    QTRY_VERIFY_WITH_TIMEOUT(
        debug.containsLine(QStringLiteral("Bringing the window to the front: a notification was clicked.")), 20000);
    QCOMPARE(debug.count(QStringLiteral("Sending a kept post again: 1")), 1);
    QCOMPARE(service.requests(updatePath).size(), requests);
}

void UnsentPostsE2eTest::duplicateRefusalIsNotKept()
{
    const QString text = QStringLiteral("twice %1").arg(QDateTime::currentMSecsSinceEpoch());
    DebugCapture debug;
    Widget window;
    // A post the user sends twice: the second is a duplicate and not kept.
    post(window, text);
    QTRY_COMPARE_WITH_TIMEOUT(postsWithText(text + QStringLiteral(" #skirmish")), 1, 20000);
    post(window, text);
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post refused: 403 \"Status is a duplicate.\"")), 20000);
    QVERIFY(!debug.containsText(QStringLiteral("Post kept")));
    QCOMPARE(keptTexts(), QStringList());

    // A kept post that reached the service after all (its answer was lost)
    // counts as sent when sending it again meets the duplicate.
    const QString lost = QStringLiteral("answer lost %1").arg(QDateTime::currentMSecsSinceEpoch());
    service.answerNext(updatePath, {{"status", 503}, {"body", "over capacity"}});
    post(window, lost);
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post kept to be sent again: 1")), 20000);
    post(window, lost);
    QTRY_COMPARE_WITH_TIMEOUT(postsWithText(lost + QStringLiteral(" #skirmish")), 1, 20000);
    std::optional<ReceivedNotification> notSent;
    QTRY_VERIFY_WITH_TIMEOUT((notSent = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);
    notifications.received.clear();
    QVERIFY(notifications.invokeAction(notSent->id, QStringLiteral("resend:1")));
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Kept post already on the service: 1")), 20000);
    QCOMPARE(keptTexts(), QStringList());
    QCOMPARE(postsWithText(lost + QStringLiteral(" #skirmish")), 1);
    QVERIFY(!bubble(QStringLiteral("Post not sent")));
}

void UnsentPostsE2eTest::bubbleClickBringsTheWindowToTheFront()
{
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);

    service.answerNext(updatePath, {{"status", 503}, {"body", "over capacity"}});
    post(window, QStringLiteral("leads back %1").arg(QDateTime::currentMSecsSinceEpoch()));
    std::optional<ReceivedNotification> notSent;
    QTRY_VERIFY_WITH_TIMEOUT((notSent = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);
    QVERIFY(notifications.invokeAction(notSent->id, QStringLiteral("default"), QStringLiteral("token-42")));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &window, 20000);
    // The desktop's token is handed to the window's activation.
    QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-42"));
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

QTEST_MAIN(UnsentPostsE2eTest)
#include "tst_unsentposts.moc"
