// SPDX-License-Identifier: MIT
// Chords typed on a real keyboard, as the X server delivers them (XTEST key
// events through xdotool on a virtual display), into the window posting to the
// stand-in service: what a person does in a row, with the focus wherever it
// was left.
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/debugcapture.h"
#include "support/notificationsink.h"
#include "support/sandboxservice.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Runs xdotool with the arguments and waits for it while the window goes on
// handling its events.
bool xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(10000))
        return false;
    if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 20000))
        return false;
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The title the X server holds for the window, as task bars and window lists read it.
QString xWindowName(const QWidget &window)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window.winId())});
    if (!tool.waitForStarted(10000) || !QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 20000))
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Ctrl held down while the letters are typed one by one, then let go.
bool typeChord(const QString &letters)
{
    QStringList arguments{QStringLiteral("keydown"), QStringLiteral("ctrl")};
    for (const QChar letter : letters)
        arguments << QStringLiteral("key") << QString(letter);
    arguments << QStringLiteral("keyup") << QStringLiteral("ctrl");
    return xdotool(arguments);
}

} // namespace

class RealKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { removeAppFiles(); }

    void freeTextThreeTimesThenAPlainChord_data();
    void freeTextThreeTimesThenAPlainChord();
    void ctrlReturnAndKeypadEnterPostTheComposerOnce_data();
    void ctrlReturnAndKeypadEnterPostTheComposerOnce();
    void ctrlAInATemplateFieldSelectsItsText();
    void postsBelowTheReadingPlaceAreCountedInTheTitle();

private:
    QStringList postedTexts() const;
    SandboxService service;
    QByteArray storedPair;
};

void RealKeysTest::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display (run by ctest under xvfb-run)");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
             "xdotool (Debian package xdotool) is missing");
    QString failure;
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    storedPair = readAppFile("verification.ini");
}

QStringList RealKeysTest::postedTexts() const
{
    QStringList texts;
    for (const QJsonValue &post : service.posts())
        texts.prepend(post.toObject().value(QStringLiteral("text")).toString());
    return texts;
}

void RealKeysTest::freeTextThreeTimesThenAPlainChord_data()
{
    // Where the focus is left before each chord: 0 where the client puts it,
    // 1 to 5 a template field, -1 the timeline list.
    QTest::addColumn<int>("focus");
    QTest::newRow("focus where the client leaves it") << 0;
    for (int field = 1; field <= 5; ++field)
        QTest::addRow("focus left in template field %d", field) << field;
    QTest::newRow("focus left in the timeline list") << -1;
}

void RealKeysTest::freeTextThreeTimesThenAPlainChord()
{
    QFETCH(int, focus);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    writeAppFile("key.txt",
                 QStringLiteral("[General]\nsay=(1:your text)\ngm=\"Good morning, %1\"\n").arg(row).toUtf8());
    writeAppFile("verification.ini", storedPair);
    auto window = std::make_unique<Widget>();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));

    const auto leaveFocus = [&] {
        if (focus > 0)
            templateField(*window, focus)->setFocus(Qt::MouseFocusReason);
        else if (focus < 0)
            timelineList(*window)->setFocus(Qt::MouseFocusReason);
    };

    const int before = service.posts().size();
    QStringList expected;
    for (int i = 1; i <= 3; ++i) {
        leaveFocus();
        QVERIFY(typeChord(QStringLiteral("say")));
        QTRY_VERIFY(templateField(*window, 1)->hasFocus());
        const QString text = QStringLiteral("free text %1, %2").arg(i).arg(row);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text}));
        QTRY_COMPARE(templateField(*window, 1)->text(), text);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));
        expected << text + QStringLiteral(" #skirmish");
        QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + i, 20000);
    }
    leaveFocus();
    QVERIFY(typeChord(QStringLiteral("gm")));
    expected << QStringLiteral("Good morning, %1 #skirmish").arg(row);
    QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + 4, 20000);
    QCOMPARE(postedTexts().mid(before), expected);
}

void RealKeysTest::ctrlReturnAndKeypadEnterPostTheComposerOnce_data()
{
    QTest::addColumn<int>("focus"); // a template field (1 to 5), or -1: the timeline list
    QTest::newRow("from the timeline list") << -1;
    QTest::newRow("from template field 1") << 1;
    QTest::newRow("from template field 4") << 4;
}

// The POST button reads "POST / Ctrl+Enter": both Enter keys with Ctrl post
// the composer's text, once each, and neither is a letter of a chord.
void RealKeysTest::ctrlReturnAndKeypadEnterPostTheComposerOnce()
{
    QFETCH(int, focus);
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    writeAppFile("key.txt", QByteArrayLiteral("[General]\nsay=(1:your text)\ngm=\"Good morning\"\n"));
    writeAppFile("verification.ini", storedPair);
    auto window = std::make_unique<Widget>();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget *target = focus > 0 ? static_cast<QWidget *>(templateField(*window, focus)) : timelineList(*window);

    RecordingNotificationSink notifications;
    DebugCapture debug;
    const int before = service.posts().size();
    QStringList expected;
    const QStringList keys{QStringLiteral("ctrl+Return"), QStringLiteral("ctrl+KP_Enter")};
    for (const QString &key : keys) {
        const QString text = QStringLiteral("%1 pressed, %2").arg(key, row);
        composer(*window)->setPlainText(text);
        target->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(target->hasFocus());
        QVERIFY(xdotool({QStringLiteral("key"), key}));
        expected << text + QStringLiteral(" #skirmish");
        QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + expected.size(), 20000);
    }
    QCOMPARE(postedTexts().mid(before), expected);
    QCOMPARE(debug.lines().filter(QStringLiteral("Attempting send tweet such as")).size(), 2);
    QCOMPARE(debug.lines().filter(QStringLiteral("Pressed Keys :")).size(), 0);
    QVERIFY(notifications.ofKind(NotificationKind::ChordNotKnown).isEmpty());
}

// A text field keeps Ctrl+A for itself: its text is selected, no chord starts,
// and the next chord is the one typed.
void RealKeysTest::ctrlAInATemplateFieldSelectsItsText()
{
    writeAppFile("key.txt", QByteArrayLiteral("[General]\nsay=(1:your text)\ngm=\"Good morning, select all\"\n"));
    writeAppFile("verification.ini", storedPair);
    auto window = std::make_unique<Widget>();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QLineEdit *field = templateField(*window, 2);
    field->setText(QStringLiteral("some words"));
    field->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(field->hasFocus());
    field->setCursorPosition(2);

    DebugCapture debug;
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    QTRY_COMPARE(field->selectedText(), QStringLiteral("some words"));
    QCOMPARE(debug.lines().filter(QStringLiteral("Pressed Keys :")).size(), 0);
    QCOMPARE(field->text(), QStringLiteral("some words"));

    // Copy, paste at the end, undo, cut: the field's own, one after another.
    QVERIFY(
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c"), QStringLiteral("End"), QStringLiteral("ctrl+v")}));
    QTRY_COMPARE(field->text(), QStringLiteral("some wordssome words"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    QTRY_COMPARE(field->text(), QStringLiteral("some words"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+x")}));
    QTRY_COMPARE(field->text(), QString());
    QCOMPARE(debug.lines().filter(QStringLiteral("Pressed Keys :")).size(), 0);
    for (QPushButton *button : commandButtonsHolder(*window)->findChildren<QPushButton *>())
        QVERIFY(button->isEnabled());

    const int before = service.posts().size();
    QVERIFY(typeChord(QStringLiteral("gm")));
    QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + 1, 20000);
    QCOMPARE(postedTexts().last(), QStringLiteral("Good morning, select all #skirmish"));
    QCOMPARE(debug.count(QStringLiteral("ctrl! \"gm\"")), 1);
}

// Posts that the stream brings while the list is scrolled up, or while the
// window is not the active one, are counted in the title the desktop shows;
// End in the list, or coming back to the window at the end, clears it.
void RealKeysTest::postsBelowTheReadingPlaceAreCountedInTheTitle()
{
    writeAppFile("key.txt", QByteArrayLiteral("[General]\ngm=\"Good morning\"\n"));
    writeAppFile("verification.ini", storedPair);
    // The streams of the windows before this one are gone.
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 0, 30000);
    auto window = std::make_unique<Widget>();
    window->resize(900, 700);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 30000);
    QListWidget *list = timelineList(*window);
    int sent = 0;
    const auto arrive = [&](int count) {
        QList<QByteArray> lines;
        for (int i = 0; i < count; ++i, ++sent)
            lines << R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":1,"text":"stream post )"
                    + QByteArray::number(sent)
                    + R"( #skirmish","user":{"id":2}})"
                      "\r\n";
        QVERIFY(service.injectPieces({lines.join()}) > 0);
    };
    const auto listed = [&] {
        return list->count() > 0
            && list->item(list->count() - 1)->text().contains(QStringLiteral("stream post %1 ").arg(sent - 1));
    };

    arrive(80);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("skirmish"));

    list->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(list->hasFocus());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Home")}));
    QTRY_COMPARE(list->verticalScrollBar()->value(), 0);
    arrive(3);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (3)"));
    QTRY_COMPARE(xWindowName(*window), QStringLiteral("skirmish (3)"));

    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("End")}));
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("skirmish"));
    QTRY_COMPARE(xWindowName(*window), QStringLiteral("skirmish"));

    // Another window is the active one: posts at the end count too.
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_VERIFY(!window->isActiveWindow());
    arrive(2);
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 20000);
    QCOMPARE(window->windowTitle(), QStringLiteral("skirmish (2)"));
    QTRY_COMPARE(xWindowName(*window), QStringLiteral("skirmish (2)"));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("skirmish"));
}

QTEST_MAIN(RealKeysTest)
#include "tst_realkeys.moc"
