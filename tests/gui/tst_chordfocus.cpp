// SPDX-License-Identifier: MIT
// Chords typed while a control of the window has the focus, with the key
// events delivered to that control as a keyboard delivers them: each chord
// key is taken once by the chord (the control never sees it), and the Ctrl
// release in the control ends the chord, whatever the control does with it.
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/fakehttpserver.h"
#include "support/keychords.h"
#include "support/notificationsink.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using ControlOf = std::function<QWidget *(const Widget &)>;

QString statusOf(const ReceivedRequest &request)
{
    return QUrlQuery(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')))
        .queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded);
}

QList<int> kindsOf(const QList<DesktopNotification> &notices)
{
    QList<int> kinds;
    for (const DesktopNotification &notice : notices)
        kinds.append(int(notice.kind));
    return kinds;
}

} // namespace

Q_DECLARE_METATYPE(ControlOf)

class ChordFocusTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chordTypedIntoAFocusedControl_data();
    void chordTypedIntoAFocusedControl();

private:
    std::unique_ptr<FakeHttpServer> server;
    ScopedOverride<ServiceConfig> config{serviceConfig()};
};

void ChordFocusTest::init()
{
    removeAppFiles();
    server = std::make_unique<FakeHttpServer>();
    QVERIFY(server->isListening());
    server->replies.insert("/1/statuses/user_timeline.json", {200, "[]"});
    server->replies.insert("/1/statuses/update.xml", {200, "<status/>"});
    *config = ServiceConfig{server->url(), server->url(), QStringLiteral("ConsumerKey12345678901"),
                            QStringLiteral("ConsumerSecret0123456789012345678901234567")};
    writeAppFile(QStringLiteral("verification.ini"), "[General]\noauth_token=token\noauth_token_secret=secret\n");
    writeAppFile(QStringLiteral("key.txt"), "[General]\ngm=Good morning\ngn=Good night\n");
}

void ChordFocusTest::cleanup()
{
    server.reset();
    config.restore();
    removeAppFiles();
}

void ChordFocusTest::chordTypedIntoAFocusedControl_data()
{
    QTest::addColumn<ControlOf>("control");
    QTest::newRow("template field") << ControlOf([](const Widget &w) { return templateField(w, 3); });
    QTest::newRow("consumer key field") << ControlOf([](const Widget &w) { return consumerKeyField(w); });
    QTest::newRow("timeline list") << ControlOf([](const Widget &w) { return timelineList(w); });
    QTest::newRow("own posts table") << ControlOf([](const Widget &w) { return latestTextsTable(w); });
    QTest::newRow("stream button") << ControlOf([](const Widget &w) { return streamButton(w); });
}

// Twice in a row, as a person does: each chord posts its text once, the
// control keeps what it held, and the buttons are offered again.
void ChordFocusTest::chordTypedIntoAFocusedControl()
{
    QFETCH(ControlOf, control);
    RecordingNotificationSink notifications;
    Widget window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_COMPARE(server->receivedFor("/1/statuses/user_timeline.json").size(), 1);
    QWidget *focused = control(window);
    auto *field = qobject_cast<QLineEdit *>(focused);
    if (field)
        field->setText(QStringLiteral("kept as typed"));

    const QStringList texts{QStringLiteral("Good morning #skirmish"), QStringLiteral("Good night #skirmish")};
    for (int i = 0; i < texts.size(); ++i) {
        // The focus is left in the control before each chord (a post takes
        // it out of a template field).
        focused->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        notifications.received.clear();
        holdCtrl(focused);
        typeWhileCtrlHeld(focused, letterKey('g'), controlText('g'));
        typeWhileCtrlHeld(focused, letterKey(i == 0 ? 'm' : 'n'), controlText(i == 0 ? 'm' : 'n'));
        releaseCtrl(focused);
        // The release ended the chord: every button is offered again.
        for (QPushButton *button : commandButtonsHolder(window)->findChildren<QPushButton *>())
            QVERIFY2(button->isEnabled(), qPrintable(button->text()));
        const auto posts = [&] { return server->receivedFor("/1/statuses/update.xml"); };
        QTRY_VERIFY(posts().size() > i || !notifications.received.isEmpty());
        QCOMPARE(kindsOf(notifications.received), QList<int>());
        QCOMPARE(posts().size(), i + 1);
        QCOMPARE(statusOf(posts().at(i)), texts.at(i));
    }
    if (field && field != templateField(window, 3))
        QCOMPARE(field->text(), QStringLiteral("kept as typed"));
}

QTEST_MAIN(ChordFocusTest)
#include "tst_chordfocus.moc"
