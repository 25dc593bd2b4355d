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
#include "support/otherwindow.h"
#include "support/sandboxservice.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {

const QString updatePath = QStringLiteral("/1/statuses/update.xml");

QString stamp()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// An entry of "unsent.ini" as Qt's writer puts it, kept now.
QByteArray keptEntry(int id, const QString &text)
{
    return QStringLiteral("[%1]\nkeptAt=%2\ntext=%3\n\n")
        .arg(id)
        .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), text)
        .toUtf8();
}

// The most kept posts on their way at once, from the order of the debug lines.
int mostOnTheirWay(const QStringList &lines)
{
    int onTheirWay = 0;
    int most = 0;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Sending a kept post again:")))
            most = std::max(most, ++onTheirWay);
        else if (line.startsWith(QLatin1String("Kept post sent again:"))
                 || line.startsWith(QLatin1String("Kept post already on the service:"))
                 || line.startsWith(QLatin1String("Post kept to be sent again:")))
            --onTheirWay;
    }
    return most;
}

// The longest the event loop went without running a timer while it lived.
class LoopWatch
{
public:
    LoopWatch()
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] { longestMs = std::max(longestMs, clock.restart()); });
        clock.start();
        timer.start();
    }
    qint64 longest() const { return longestMs; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longestMs = 0;
};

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
    void postsFailedWhileDownSentOnceEachByOnePress();
    void resendLeavesTheFieldsAloneAndGoesAgainAfterItCouldNotStart();
    void damagedEntryKeepsTheOthersAndIsPutAside();
    void tenThousandKeptOpenAsFastAndOnePressSendsAHundredPaced();
    // Last: a refused settings folder stays refused for the rest of the process.
    void neverKeptForAWeekWhenNotSaved_data();
    void neverKeptForAWeekWhenNotSaved();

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
    QFile::remove(appFilePath(QLatin1String(UnsentPosts::setAsideName)));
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
                                     && last->actions.contains(QLatin1String("resend:1,2")),
                                 20000);
        QVERIFY2(last->body.contains(unanswered + QStringLiteral(" #skirmish")), qPrintable(last->body));
        QVERIFY(last->body.contains(QLatin1String("timed out")));
        // It names how many are kept, and its button sends them all.
        QVERIFY2(last->body.contains(QLatin1String("\n2 posts were not sent.\nKept for a week to be sent again.")),
                 qPrintable(last->body));
        QCOMPARE(last->actions, (QStringList{"default", "skirmish", "resend:1,2", "Send again"}));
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
    QTRY_COMPARE(keptTexts(), QStringList());

    // None is kept any more: the bubble that offered them is withdrawn.
    QTRY_VERIFY_WITH_TIMEOUT(notifications.closeCalls.contains(announced->id), 20000);

    // A press on it after that sends nothing: the click on a later bubble,
    // which the service sends after it, is the sign that it was handled.
    const int requests = service.requests(updatePath).size();
    QVERIFY(notifications.invokeAction(announced->id, QStringLiteral("resend:1,2")));
    service.answerNext(updatePath, {{"status", 503}, {"body", "over capacity"}});
    const QString later = QStringLiteral("later %1").arg(stamp());
    post(window, later);
    std::optional<ReceivedNotification> next;
    QTRY_VERIFY_WITH_TIMEOUT((next = bubble(QStringLiteral("Post not sent"))) && next->id != announced->id
                                 && next->body.contains(later),
                             20000);
    QVERIFY(notifications.invokeAction(next->id, QStringLiteral("default")));
    QTRY_VERIFY_WITH_TIMEOUT(
        debug.containsLine(QStringLiteral("Bringing the window to the front: a notification was clicked.")), 20000);
    QCOMPARE(debug.count(QStringLiteral("Sending a kept post again: 1")), 1);
    QCOMPARE(service.requests(updatePath).size(), requests + 1);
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
    QTRY_COMPARE(keptTexts(), QStringList());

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
    QTRY_COMPARE(keptTexts(), QStringList());
    QCOMPARE(postsWithText(lost + QStringLiteral(" #skirmish")), 1);
    QVERIFY(!bubble(QStringLiteral("Post not sent")));
}

void UnsentPostsE2eTest::bubbleClickBringsTheWindowToTheFront()
{
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget other;
    QVERIFY(activateOtherWindow(other));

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

// Two posts that failed while the service was down are both sent, once each,
// by one "Send again" after the service answers again, which says so itself.
void UnsentPostsE2eTest::postsFailedWhileDownSentOnceEachByOnePress()
{
    const QString first = QStringLiteral("down first %1").arg(stamp());
    const QString second = QStringLiteral("down second %1").arg(stamp());
    DebugCapture debug;
    Widget window;
    {
        // The service is down: nothing listens where it was.
        ScopedOverride config(serviceConfig());
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QUrl down = config->apiBase;
        down.setPort(closed.serverPort());
        closed.close();
        config->apiBase = down;
        post(window, first);
        QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post kept to be sent again: 1")), 20000);
        post(window, second);
        QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post kept to be sent again: 2")), 20000);
    }
    std::optional<ReceivedNotification> notSent;
    QTRY_VERIFY_WITH_TIMEOUT((notSent = bubble(QStringLiteral("Post not sent")))
                                 && notSent->actions.contains(QLatin1String("resend:1,2")),
                             20000);
    QVERIFY2(notSent->body.contains(QLatin1String("2 posts were not sent.")), qPrintable(notSent->body));

    // The service is back: the first request it answers says the posts are kept.
    notifications.received.clear();
    const QString back = QStringLiteral("service back %1").arg(stamp());
    post(window, back);
    std::optional<ReceivedNotification> offer;
    QTRY_VERIFY_WITH_TIMEOUT((offer = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);
    QCOMPARE(postsWithText(back + QStringLiteral(" #skirmish")), 1);
    QVERIFY2(offer->body.startsWith(QLatin1String("The service answers again.\n2 posts were not sent.")),
             qPrintable(offer->body));
    QCOMPARE(offer->actions, (QStringList{"default", "skirmish", "resend:1,2", "Send again"}));

    QVERIFY(notifications.invokeAction(offer->id, QStringLiteral("resend:1,2")));
    QTRY_COMPARE_WITH_TIMEOUT(debug.count(QStringLiteral("Kept post sent again: 1"))
                                  + debug.count(QStringLiteral("Kept post sent again: 2")),
                              2, 20000);
    QCOMPARE(postsWithText(first + QStringLiteral(" #skirmish")), 1);
    QCOMPARE(postsWithText(second + QStringLiteral(" #skirmish")), 1);
    QTRY_COMPARE(keptTexts(), QStringList());
    // Oldest first.
    QVERIFY(debug.lines().indexOf(QStringLiteral("Sending a kept post again: 1"))
            < debug.lines().indexOf(QStringLiteral("Sending a kept post again: 2")));
}

// A post sent again leaves the template field the user is typing in as it
// is, focus and all; one that could not even start goes at the next press.
void UnsentPostsE2eTest::resendLeavesTheFieldsAloneAndGoesAgainAfterItCouldNotStart()
{
    const QString text = QStringLiteral("typed around %1").arg(stamp());
    DebugCapture debug;
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    service.answerNext(updatePath, {{"status", 503}, {"body", "over capacity"}});
    post(window, text);
    std::optional<ReceivedNotification> notSent;
    QTRY_VERIFY_WITH_TIMEOUT((notSent = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);

    QLineEdit *field = templateField(window, 1);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("half typed"));
    {
        // Without a consumer pair the request cannot even be made.
        ScopedOverride config(serviceConfig());
        config->consumerKey.clear();
        QVERIFY(notifications.invokeAction(notSent->id, QStringLiteral("resend:1")));
        QTRY_VERIFY_WITH_TIMEOUT(
            debug.containsLine(QStringLiteral("Kept post not sent, the request could not start: 1")), 20000);
    }
    QVERIFY(notifications.invokeAction(notSent->id, QStringLiteral("resend:1")));
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Kept post sent again: 1")), 20000);
    QCOMPARE(postsWithText(text + QStringLiteral(" #skirmish")), 1);
    QCOMPARE(field->text(), QStringLiteral("half typed"));
    QVERIFY(field->hasFocus());
}

// A damaged entry of unsent.ini keeps the entries around it: they are
// announced and sent, the damaged one is put aside beside the file and said.
void UnsentPostsE2eTest::damagedEntryKeepsTheOthersAndIsPutAside()
{
    const QString before = QStringLiteral("before the damage %1 #skirmish").arg(stamp());
    const QString after = QStringLiteral("after the damage %1 #skirmish").arg(stamp());
    const QByteArray damaged = "[2]\nkeptAt=2024-05-06T07:08:09Z\ntext=\"a quote left open #skirmish\n";
    writeAppFile(QStringLiteral("unsent.ini"), keptEntry(1, before) + damaged + "\n" + keptEntry(3, after));

    DebugCapture debug;
    Widget window;
    std::optional<ReceivedNotification> announced;
    QTRY_VERIFY_WITH_TIMEOUT((announced = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);
    const QString aside = appFilePath(QLatin1String(UnsentPosts::setAsideName));
    QVERIFY2(announced->body.startsWith(
                 QStringLiteral("1 kept posts could not be read: they are put aside in %1.\n2 posts were not sent.")
                     .arg(aside)),
             qPrintable(announced->body));
    QCOMPARE(QSettings(aside, QSettings::IniFormat).value(QStringLiteral("1/text")).toString().toUtf8(), damaged);
    QCOMPARE(int(QFileInfo(aside).permissions() & 0x00ff), 0);
    QTRY_COMPARE_WITH_TIMEOUT(keptTexts(), (QStringList{before, after}), 20000);

    QVERIFY(notifications.invokeAction(announced->id, QStringLiteral("resend:1,3")));
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Kept post sent again: 3")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Kept post sent again: 1")), 20000);
    QCOMPARE(postsWithText(before), 1);
    QCOMPARE(postsWithText(after), 1);
    QTRY_COMPARE(keptTexts(), QStringList());
    // What was put aside stays there.
    QCOMPARE(QSettings(aside, QSettings::IniFormat).value(QStringLiteral("1/text")).toString().toUtf8(), damaged);
}

// A file of 10,000 kept posts opens the window as fast as an empty one, and
// one press sends the 100 newest, a few at a time, the window answering
// throughout.
void UnsentPostsE2eTest::tenThousandKeptOpenAsFastAndOnePressSendsAHundredPaced()
{
    const QString prefix = QStringLiteral("kept of many %1 ").arg(stamp());
    const int inFile = 10000;
    QByteArray many;
    for (int id = 1; id <= inFile; ++id)
        many += keptEntry(id, prefix + QString::number(id) + QStringLiteral(" #skirmish"));

    // Side by side: the window's start with an empty file and with 10,000
    // entries, in turns, the fastest of each.
    auto startMs = [this](const QByteArray &content) {
        writeAppFile(QStringLiteral("unsent.ini"), content);
        DebugCapture quiet(false);
        QElapsedTimer clock;
        clock.start();
        Widget window;
        window.show();
        const bool exposed = QTest::qWaitForWindowExposed(&window);
        // What the start leaves to the event loop counts too.
        QCoreApplication::processEvents();
        Q_UNUSED(exposed);
        const double ms = clock.nsecsElapsed() / 1e6;
        return ms;
    };
    QList<double> empty;
    QList<double> full;
    for (int turn = 0; turn < 5; ++turn) {
        empty << startMs(QByteArray());
        full << startMs(many);
    }
    std::sort(empty.begin(), empty.end());
    std::sort(full.begin(), full.end());
    qInfo("Window start, fastest and median of 5: empty file %.1f / %.1f ms, %d entries %.1f / %.1f ms", empty.first(),
          empty.at(2), inFile, full.first(), full.at(2));
    QVERIFY2(full.at(2) < empty.at(2) * 1.5 + 20, "10,000 kept posts slow the window's start");

    writeAppFile(QStringLiteral("unsent.ini"), many);
    QStringList lines;
    qint64 sendingMs = 0;
    qint64 longestPassMs = 0;
    const int requestsBefore = int(service.requests(updatePath).size());
    {
        DebugCapture debug(false);
        Widget window;
        std::optional<ReceivedNotification> announced;
        QTRY_VERIFY_WITH_TIMEOUT((announced = bubble(QStringLiteral("Post not sent"))).has_value(), 20000);
        QVERIFY2(
            announced->body.startsWith(QStringLiteral("%1 older posts were dropped: at most %2 are kept.\n%2 posts")
                                           .arg(inFile - UnsentPosts::mostKept)
                                           .arg(UnsentPosts::mostKept)),
            qPrintable(announced->body));
        QTRY_COMPARE(keptTexts().size(), UnsentPosts::mostKept);

        QElapsedTimer clock;
        LoopWatch loop;
        clock.start();
        QVERIFY(notifications.invokeAction(announced->id, announced->actions.at(2)));
        QTRY_COMPARE_WITH_TIMEOUT(debug.count(QStringLiteral("Kept post sent again: %1").arg(inFile)), 1, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(keptTexts().size(), 0, 120000);
        sendingMs = clock.elapsed();
        longestPassMs = loop.longest();
        lines = debug.lines();
    }
    qInfo("One press over %d entries: %d sent in %lld ms, at most %d on their way, the event loop idle at most %lld ms "
          "apart",
          inFile, UnsentPosts::mostKept, sendingMs, mostOnTheirWay(lines), longestPassMs);
    QCOMPARE(int(service.requests(updatePath).size()) - requestsBefore, UnsentPosts::mostKept);
    QVERIFY(mostOnTheirWay(lines) <= UnsentPosts::mostOnTheirWay);
    QVERIFY2(longestPassMs < 250, "the window stopped answering while the kept posts went");
    // Oldest first, of the newest that were kept.
    QCOMPARE(lines.filter(QLatin1String("Sending a kept post again:")).first(),
             QStringLiteral("Sending a kept post again: %1").arg(inFile - UnsentPosts::mostKept + 1));
    QCOMPARE(postsWithText(prefix + QStringLiteral("1 #skirmish")), 0);
}

void UnsentPostsE2eTest::neverKeptForAWeekWhenNotSaved_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the file cannot be written") << "write fails";
    QTest::newRow("the settings folder is refused") << "refused";
}

// A post that could not be saved is said to last until the window closes,
// never "kept for a week", and is told lost when the window closes.
void UnsentPostsE2eTest::neverKeptForAWeekWhenNotSaved()
{
    QFETCH(QString, how);
    const QString folder = QFileInfo(appFilePath(QStringLiteral("unsent.ini"))).absolutePath();
    const QFileDevice::Permissions mode = QFileInfo(folder).permissions();
    const auto putBack = qScopeGuard([&] {
        QFile::setPermissions(folder, mode);
        QDir(folder).rmdir(QStringLiteral("unsent.ini"));
    });
    if (how == QLatin1String("write fails"))
        QVERIFY(QDir(folder).mkdir(QStringLiteral("unsent.ini")));
    const QString text = QStringLiteral("not saved %1").arg(stamp());
    {
        DebugCapture debug;
        Widget window;
        // Opened up to others while the window runs (the stored pair is read).
        if (how == QLatin1String("refused"))
            QVERIFY(QFile::setPermissions(folder, mode | QFileDevice::WriteOther));
        service.answerNext(updatePath, {{"status", 503}, {"body", "over capacity"}});
        post(window, text);
        QTRY_VERIFY_WITH_TIMEOUT(debug.containsLine(QStringLiteral("Post kept to be sent again: 1")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(bubble(QStringLiteral("Post not sent")).has_value(), 20000);
        // Neither the failure's bubble nor the offer when the service answers
        // again promises a week.
        for (const ReceivedNotification &notSent : notifications.sentSoFar()) {
            QVERIFY2(!notSent.body.contains(QLatin1String("week")), qPrintable(notSent.body));
            if (notSent.summary == QLatin1String("Post not sent"))
                QVERIFY2(notSent.body.contains(QLatin1String(
                             "1 posts were not sent.\nKept only until the window closes: they could not be saved.")),
                         qPrintable(notSent.body));
        }
        QVERIFY(debug.containsLine(QStringLiteral("Kept post not saved, it lasts until the window closes: 1")));
    }
    std::optional<ReceivedNotification> lost;
    QTRY_VERIFY_WITH_TIMEOUT((lost = bubble(QStringLiteral("Posts lost"))).has_value(), 20000);
    QVERIFY2(lost->body.contains(text + QStringLiteral(" #skirmish")), qPrintable(lost->body));
    QVERIFY(!lost->actions.contains(QLatin1String("Send again")));
}

QTEST_MAIN(UnsentPostsE2eTest)
#include "tst_unsentposts.moc"
