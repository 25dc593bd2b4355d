// SPDX-License-Identifier: MIT
// The window's own stream, opened against an in-process TLS server whose
// authority is the test's "veri.cer": what the user is told when the stream
// ends (lost, stopped, refused, not started), in which order and how often,
// and the stream checked again after the machine slept.
#include "base/notificationpolicy.h"
#include "net/serviceconfig.h"
#include "stream/streambackoff.h"
#include "stream/streamsupervisor.h"
#include "support/appfiles.h"
#include "support/debugcapture.h"
#include "support/fakehttpserver.h"
#include "support/notificationsink.h"
#include "support/scopedoverride.h"
#include "support/testdata.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QDateTime>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

const QByteArray streamPath = "/2/user.json";
const QByteArray ownPostsPath = "/1/statuses/user_timeline.json";

// A stream that sends one keep-alive line and is closed by the service.
CannedReply closingStream()
{
    return CannedReply{200, "\r\n"};
}

CannedReply refusal(int status)
{
    return CannedReply{status, R"({"error":"Could not authenticate with OAuth."})"};
}

QList<int> kindsOf(const QList<DesktopNotification> &notices)
{
    QList<int> kinds;
    for (const DesktopNotification &notice : notices)
        kinds.append(int(notice.kind));
    return kinds;
}

int endsTold(const DebugCapture &debug)
{
    int ends = 0;
    for (const QString &line : debug.lines())
        ends += line.startsWith(QLatin1String("Stream ended:")) ? 1 : 0;
    return ends;
}

} // namespace

class WindowStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void streamOverTlsListsAndIsLostWhenDropped();
    void streamEndsAreTold_data();
    void streamEndsAreTold();
    void missingVerificationFileIsToldOncePerWindow();
    void streamIsCheckedAfterASleep_data();
    void streamIsCheckedAfterASleep();

private:
    std::unique_ptr<FakeHttpServer> api;
    std::unique_ptr<FakeHttpServer> stream;
    ScopedOverride<ServiceConfig> config{serviceConfig()};
    ScopedOverride<StreamTiming> timing{streamTiming()};
};

void WindowStreamTest::initTestCase()
{
    QVERIFY2(throwAwayTls().failure.isEmpty(), qPrintable(throwAwayTls().failure));
}

void WindowStreamTest::init()
{
    removeAppFiles();
    api = std::make_unique<FakeHttpServer>();
    stream = std::make_unique<FakeHttpServer>(FakeHttpServer::Transport::Tls);
    QVERIFY(api->isListening());
    QVERIFY(stream->isListening());
    api->replies.insert(ownPostsPath, {200, "[]"});
    *config = ServiceConfig{api->url(), stream->url(), QStringLiteral("ConsumerKey12345678901"),
                            QStringLiteral("ConsumerSecret0123456789012345678901234567")};
    // Reconnects follow each other within tens of milliseconds; no stream
    // here holds long enough to count as healthy.
    timing->delayScale = 0.01;
    timing->healthyAfterMs = 60000;
    writeAppFile(QStringLiteral("verification.ini"), "[General]\noauth_token=token\noauth_token_secret=secret\n");
    QVERIFY(stream->writeAuthority());
}

void WindowStreamTest::cleanup()
{
    stream.reset();
    api.reset();
    config.restore();
    timing.restore();
    removeAppFiles();
}

// The stream opens by itself after the own posts, over TLS with the
// authority of "veri.cer"; its posts reach the list; a connection that
// drops is "Stream lost", told once, and the stream comes back by itself.
void WindowStreamTest::streamOverTlsListsAndIsLostWhenDropped()
{
    CannedReply open{200, messageLine(QStringLiteral("over tls #skirmish"))};
    open.keepOpen = true;
    stream->replies.insert(streamPath, open);

    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    QTRY_VERIFY(timelineList(window)->count() == 1);
    QCOMPARE(timelineList(window)->item(0)->text(), QStringLiteral("over tls #skirmish"));
    QCOMPARE(stream->receivedFor(streamPath).size(), 1);
    QVERIFY(stream->receivedFor(streamPath).constFirst().headers.value("authorization").startsWith("OAuth "));
    QCOMPARE(notifications.received.size(), 0);

    stream->dropConnections();
    QTRY_COMPARE(endsTold(debug), 1);
    QCOMPARE(notifications.ofKind(NotificationKind::StreamLost).size(), 1);
    const DesktopNotification lost = notifications.ofKind(NotificationKind::StreamLost).constFirst();
    QCOMPARE(lost.summary, QStringLiteral("Stream lost"));
    QVERIFY2(lost.body.endsWith(QLatin1String("\nReconnecting by itself.")), qPrintable(lost.body));
    QTRY_COMPARE(stream->openConnections(), 1);
    QCOMPARE(stream->receivedFor(streamPath).size(), 2);

    // The same outage however often it drops before the stream holds.
    stream->dropConnections();
    QTRY_COMPARE(stream->openConnections(), 1);
    QTRY_COMPARE(endsTold(debug), 2);
    QCOMPARE(kindsOf(notifications.received), QList<int>{int(NotificationKind::StreamLost)});
}

void WindowStreamTest::streamEndsAreTold_data()
{
    QTest::addColumn<QList<int>>("statuses"); // the answers to the stream requests in turn; 200: closed at once
    QTest::addColumn<int>("requests");        // stream requests made in all, by the client or the stream button
    QTest::addColumn<QList<int>>("told");     // the kinds of the notifications, in order

    const int lost = int(NotificationKind::StreamLost);
    const int stopped = int(NotificationKind::StreamStopped);
    const int authorize = int(NotificationKind::AuthorizeAgain);
    QTest::newRow("closed by the service, again and again") << QList<int>{200} << 4 << QList<int>{lost};
    QTest::newRow("403: stopped, told once over two presses") << QList<int>{403} << 3 << QList<int>{stopped};
    QTest::newRow("lost, then 403: stopped replaces lost, once")
        << QList<int>{200, 403} << 3 << QList<int>{lost, stopped};
    QTest::newRow("401: authorize again, no stream lost") << QList<int>{401} << 2 << QList<int>{authorize};
    QTest::newRow("lost, then 401: authorize again, and stopped")
        << QList<int>{200, 401} << 2 << QList<int>{lost, authorize, stopped};
}

// Each end as the user hears of it. The client reconnects by itself after a
// closed stream; after a refusal only the stream button opens it again.
void WindowStreamTest::streamEndsAreTold()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, requests);
    QFETCH(QList<int>, told);
    const auto reply = [](int status) { return status == 200 ? closingStream() : refusal(status); };
    for (int i = 0; i + 1 < statuses.size(); ++i)
        stream->answerNext(streamPath, reply(statuses.at(i)));
    stream->replies.insert(streamPath, reply(statuses.constLast()));

    RecordingNotificationSink notifications;
    DebugCapture debug;
    Widget window;
    if (statuses.constLast() == 200) {
        QTRY_VERIFY(endsTold(debug) >= requests);
    } else {
        QTRY_COMPARE(endsTold(debug), statuses.size());
        for (int made = int(statuses.size()); made < requests; ++made) {
            streamButton(window)->click();
            QTRY_COMPARE(endsTold(debug), made + 1);
        }
        QCOMPARE(stream->receivedFor(streamPath).size(), requests);
    }
    QCOMPARE(kindsOf(notifications.received), told);
    const QList<DesktopNotification> stoppedNotices = notifications.ofKind(NotificationKind::StreamStopped);
    for (const DesktopNotification &notice : stoppedNotices)
        QVERIFY2(!notice.body.contains(QLatin1String("Reconnecting by itself")), qPrintable(notice.body));
}

// Without "veri.cer" the stream is never opened, and the user hears of it
// once per window, however often the stream button is pressed.
void WindowStreamTest::missingVerificationFileIsToldOncePerWindow()
{
    QFile::remove(QStringLiteral("veri.cer"));
    const QString noFile = QStringLiteral("\"There is not verification file \\\"veri.cer\\\".\"");
    RecordingNotificationSink notifications;
    DebugCapture debug;
    for (int window = 1; window <= 2; ++window) {
        Widget client;
        QTRY_COMPARE(debug.count(noFile), 2 * window - 1);
        streamButton(client)->click();
        QTRY_COMPARE(debug.count(noFile), 2 * window);
        QCOMPARE(notifications.ofKind(NotificationKind::TimelineNotStarted).size(), window);
        const DesktopNotification told = notifications.ofKind(NotificationKind::TimelineNotStarted).constLast();
        QCOMPARE(told.summary, QStringLiteral("Timeline not started"));
        QVERIFY2(told.body.contains(QDir::current().absoluteFilePath(QStringLiteral("veri.cer"))),
                 qPrintable(told.body));
    }
    QCOMPARE(notifications.received.size(), 2);
    QVERIFY(stream->receivedFor(streamPath).isEmpty());
}

void WindowStreamTest::streamIsCheckedAfterASleep_data()
{
    QTest::addColumn<bool>("open"); // the stream is open when the machine sleeps; else its reconnect waits
    QTest::newRow("open stream opened anew") << true;
    QTest::newRow("waiting reconnect goes at once") << false;
}

// After a sleep the stream's connection is most likely gone without a word:
// an open stream is opened anew, a reconnect waiting out its back-off goes
// at once.
void WindowStreamTest::streamIsCheckedAfterASleep()
{
    QFETCH(bool, open);
    timing->delayScale = 1.0; // an HTTP error waits 5 s
    CannedReply held{200, "\r\n"};
    held.keepOpen = true;
    stream->replies.insert(streamPath, open ? held : CannedReply{503, "over capacity"});

    DebugCapture debug;
    Widget window;
    QTRY_COMPARE(stream->receivedFor(streamPath).size(), 1);
    if (open)
        QTRY_COMPARE(stream->openConnections(), 1);
    else
        QTRY_VERIFY(debug.containsLine(QStringLiteral("Reconnecting the stream in 5000 ms.")));

    auto *watch = window.findChild<ResumeWatch *>();
    QVERIFY(watch);
    // A minute passed on the wall clock while the monotonic one stood still.
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    watch->look(wall, 0);
    watch->look(wall + 70000, 10000);
    QVERIFY(debug.containsLine(QStringLiteral("Woke from a sleep of 60000 ms: checking the stream.")));
    QVERIFY(debug.containsLine(QStringLiteral("Reconnecting the stream.")));
    QTRY_COMPARE(stream->receivedFor(streamPath).size(), 2);
}

QTEST_MAIN(WindowStreamTest)
#include "tst_windowstream.moc"
