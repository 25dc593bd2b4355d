// SPDX-License-Identifier: MIT
#include "commands/commandtext.h"
#include "support/appfiles.h"
#include "support/debugcapture.h"
#include "support/keychords.h"
#include "support/notificationsink.h"
#include "support/otherwindow.h"
#include "support/windowcontrols.h"
#include "window/commands/extrapushbutton.h"
#include "window/widget.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <limits>
#include <memory>

namespace {
const QByteArray exampleKeys = QByteArrayLiteral("[General]\n"
                                                 "gm=Good morning\n"
                                                 "lunch=Lunch at (1:the usual place) with (2:colleagues)\n"
                                                 "n=\"Busy now, back later\"\n"
                                                 "Cap=Upper case key\n"
                                                 "meet=Meet at (10am)\n"
                                                 "list=one, two\n"
                                                 "t=(1:a) (2:b) (3:c) (4:d) (5:e)\n");

const QString lunchText = QStringLiteral("Lunch at (1:the usual place) with (2:colleagues)");

// Without a stored token pair every call of sendTweet says this once, so the
// line counts the posts attempted.
const QString postAttempt = QStringLiteral("No access tokens. Aborting.");

QStringList chordLines(const DebugCapture &capture)
{
    QStringList lines;
    for (const QString &line : capture.lines()) {
        if (line.startsWith(QLatin1String("Pressed Keys :")) || line.startsWith(QLatin1String("ctrl!"))
            || line.startsWith(QLatin1String("There ")))
            lines.append(line);
    }
    return lines;
}
}

class TestCommandButtons : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonsFollowKeyOrder();
    void noKeyFileNoButtons();
    void clickPostsOnce();
    void disabledButtonDoesNotPost();
    void mouseEnter();
    void emptyTextButton();
    void chordPostsPlainText();
    void chordFillsComposer();
    void chordWithoutColonStillFillsComposer();
    void chordDiagnostics_data();
    void chordDiagnostics();
    void autoRepeatAndShiftIgnored();
    void ctrlAloneDoesNothing();
    void templateFieldsRewriteComposer_data();
    void templateFieldsRewriteComposer();
    void typedParenthesisAndBackslash();
    void ctrlReturnInTemplateFieldClicksPost_data();
    void ctrlReturnInTemplateFieldClicksPost();
    void ctrlReturnOutsideTheSettingsFieldsClicksPost_data();
    void ctrlReturnOutsideTheSettingsFieldsClicksPost();
    void chordEndsWhenTheWindowLosesTheFocus();
    void tenButtonsWrapFourFourTwo();
    void fewButtonsJoinOneRowInAWideWindow();
    void oneResizeSettlesTheGrid_data();
    void oneResizeSettlesTheGrid();
    void keyFileFaultsAreToldWithTheirLines();
    void passingOverTheLongestTextStaysWithinAFrame();

private:
    void openWindow(const QByteArray &keyFile, bool activate = false);
    QList<ExtraPushButton *> buttons() const;
    ExtraPushButton *button(const QString &key) const;
    QPlainTextEdit *composer() const;

    std::unique_ptr<Widget> window;
};

void TestCommandButtons::init()
{
    removeAppFiles();
}

void TestCommandButtons::cleanup()
{
    window.reset();
    removeAppFiles();
}

void TestCommandButtons::openWindow(const QByteArray &keyFile, bool activate)
{
    // The window reads key.txt once, in its constructor.
    if (!keyFile.isNull())
        writeAppFile(QStringLiteral("key.txt"), keyFile);
    window = std::make_unique<Widget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (activate) {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
}

QList<ExtraPushButton *> TestCommandButtons::buttons() const
{
    QList<ExtraPushButton *> result;
    auto *grid = commandButtonsGrid(*window);
    for (int i = 0; i < grid->count(); ++i)
        result.append(qobject_cast<ExtraPushButton *>(grid->itemAt(i)->widget()));
    return result;
}

ExtraPushButton *TestCommandButtons::button(const QString &key) const
{
    for (ExtraPushButton *b : buttons()) {
        if (b && b->shortcutKey() == key)
            return b;
    }
    return nullptr;
}

QPlainTextEdit *TestCommandButtons::composer() const
{
    return ::composer(*window);
}

void TestCommandButtons::buttonsFollowKeyOrder()
{
    // Written b, a, C; listed C, a, b. The value of C is seven Japanese characters.
    writeAppFile(QStringLiteral("key.txt"),
                 QStringLiteral("[General]\nb=bee\na=Good morning\n"
                                "C=おはようござい\n[Other]\nz=not a command\n")
                     .toUtf8());
    window = std::make_unique<Widget>();

    auto *grid = commandButtonsGrid(*window);
    QVERIFY(grid);
    QCOMPARE(grid->count(), 3);
    const QStringList keys = {"C", "a", "b"};
    const QStringList labels = {QString::fromUtf8("C:おはようござい"), "a:Good mo...", "b:bee"};
    const QStringList texts = {QString::fromUtf8("おはようござい"), "Good morning", "bee"};
    for (int i = 0; i < 3; ++i) {
        auto *b = qobject_cast<ExtraPushButton *>(grid->itemAt(i)->widget());
        QVERIFY(b);
        int row = -1, column = -1, rowSpan = -1, columnSpan = -1;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, 0);
        QCOMPARE(column, i);
        QCOMPARE(b->shortcutKey(), keys.at(i));
        QCOMPARE(b->text(), labels.at(i));
        QCOMPARE(b->tweet(), texts.at(i));
        QCOMPARE(b->toolTip(), texts.at(i));
        QCOMPARE(b->minimumSize(), QSize(130, 23));
        QCOMPARE(b->maximumSize(), QSize(130, 23));
        QVERIFY(b->isEnabledTo(window.get()));
    }
}

void TestCommandButtons::noKeyFileNoButtons()
{
    openWindow(QByteArray());
    QCOMPARE(commandButtonsGrid(*window)->count(), 0);
    window->resize(400, 500);
    window->resize(1200, 500);
    QCOMPARE(commandButtonsGrid(*window)->count(), 0);

    DebugCapture capture;
    chord(window.get(), "gm");
    QVERIFY(capture.containsLine(QStringLiteral("There is not such a short cut key.")));
}

void TestCommandButtons::clickPostsOnce()
{
    openWindow(exampleKeys);
    composer()->setPlainText(QStringLiteral("typed by hand"));
    ExtraPushButton *lunch = button(QStringLiteral("lunch"));
    QVERIFY(lunch);

    QSignalSpy posted(lunch, &ExtraPushButton::clicked);
    QSignalSpy baseClicked(lunch, &QAbstractButton::clicked);
    DebugCapture capture;
    QTest::mouseClick(lunch, Qt::LeftButton);

    QCOMPARE(baseClicked.count(), 1);
    QCOMPARE(posted.count(), 1);
    QCOMPARE(capture.count(postAttempt), 1);
    // The stored text is posted (the poster unwraps it), never the composer's.
    QCOMPARE(posted.at(0).at(0).toString(), lunchText);
    QCOMPARE(composer()->toPlainText(), QStringLiteral("typed by hand"));

    // The slot on its own emits only the text signal.
    lunch->click();
    QCOMPARE(posted.count(), 2);
    QCOMPARE(baseClicked.count(), 1);
}

void TestCommandButtons::disabledButtonDoesNotPost()
{
    openWindow(exampleKeys);
    chord(window.get(), "lunch");
    ExtraPushButton *gm = button(QStringLiteral("gm"));
    QVERIFY(!gm->isEnabled());
    QSignalSpy posted(gm, &ExtraPushButton::clicked);
    DebugCapture capture;
    QTest::mouseClick(gm, Qt::LeftButton);
    QCOMPARE(posted.count(), 0);
    QCOMPARE(capture.count(postAttempt), 0);
}

void TestCommandButtons::mouseEnter()
{
    openWindow(exampleKeys);
    composer()->setPlainText(QStringLiteral("typed by hand"));
    ExtraPushButton *gm = button(QStringLiteral("gm"));
    ExtraPushButton *lunch = button(QStringLiteral("lunch"));

    QEnterEvent enterLunch(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(lunch, &enterLunch);
    QCOMPARE(composer()->toPlainText(), lunchText);

    QEnterEvent enterGm(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(gm, &enterGm);
    QCOMPARE(composer()->toPlainText(), QStringLiteral("Good morning"));

    // After a chord that filled the composer the buttons are off, and passing
    // over them leaves the composer alone.
    chord(window.get(), "lunch");
    QCOMPARE(composer()->toPlainText(), lunchText);
    QVERIFY(!gm->isEnabled());
    QEnterEvent enterDisabled(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(gm, &enterDisabled);
    QCOMPARE(composer()->toPlainText(), lunchText);
}

void TestCommandButtons::emptyTextButton()
{
    {
        DebugCapture start;
        openWindow(exampleKeys);
        // Said once at start, with the key and the fix; the quoted comma of
        // "n" is a text and says nothing.
        QCOMPARE(start.count(QStringLiteral("key.txt line 7 (key \"list\"): the text holds an unquoted \",\", so it is "
                                            "read as a list and the button posts nothing; put the whole text in "
                                            "double quotes.")),
                 1);
        QCOMPARE(start.lines().filter(QStringLiteral("key.txt line")).size(), 1);
    }
    // "one, two" without quotes is read as a list: no text.
    ExtraPushButton *list = button(QStringLiteral("list"));
    QVERIFY(list);
    QCOMPARE(list->text(), QStringLiteral("list:"));
    QVERIFY(list->toolTip().isEmpty());

    composer()->setPlainText(QStringLiteral("kept"));
    DebugCapture capture;
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(list, &enter);
    QCOMPARE(capture.count(QStringLiteral("Tool Tip of Button Error")), 1);
    QCOMPARE(composer()->toPlainText(), QStringLiteral("kept"));

    // A click posts nothing and says why, with the line to mend.
    RecordingNotificationSink notifications;
    QTest::mouseClick(list, Qt::LeftButton);
    QCOMPARE(capture.count(postAttempt), 1);
    const QList<DesktopNotification> told = notifications.ofKind(NotificationKind::NothingPosted);
    QCOMPARE(told.size(), 1);
    QCOMPARE(
        told.constFirst().body,
        QStringLiteral("The text of \"list\" (key.txt line 7) holds an unquoted comma, so it is read as a list and "
                       "nothing was posted. Put the whole text in double quotes."));
    // A button with a text says nothing of the kind.
    QTest::mouseClick(button(QStringLiteral("gm")), Qt::LeftButton);
    QCOMPARE(capture.count(postAttempt), 2);
    QCOMPARE(notifications.ofKind(NotificationKind::NothingPosted).size(), 1);
}

void TestCommandButtons::chordPostsPlainText()
{
    openWindow(exampleKeys);
    chord(window.get(), "lunch");
    for (ExtraPushButton *b : buttons())
        QVERIFY(!b->isEnabled());

    DebugCapture capture;
    // Letters as QTest types them (no control character) count the same.
    holdCtrl(window.get());
    QTest::keyPress(window.get(), Qt::Key_G, Qt::ControlModifier);
    QTest::keyRelease(window.get(), Qt::Key_G);
    QTest::keyPress(window.get(), Qt::Key_M, Qt::ControlModifier);
    QTest::keyRelease(window.get(), Qt::Key_M);
    releaseCtrl(window.get());

    QCOMPARE(chordLines(capture),
             (QStringList{
                 QStringLiteral("Pressed Keys : \"g\" \"g\" 1"),
                 QStringLiteral("Pressed Keys : \"m\" \"gm\" 1"),
                 QStringLiteral("ctrl! \"gm\""),
             }));
    QCOMPARE(capture.count(postAttempt), 1);
    for (ExtraPushButton *b : buttons())
        QVERIFY(b->isEnabled());
    // Posted directly; the composer keeps what the earlier chord put there.
    QCOMPARE(composer()->toPlainText(), lunchText);

    // "n" is a key of its own even though "lunch" contains it.
    capture.clear();
    chord(window.get(), "n");
    QCOMPARE(chordLines(capture).last(), QStringLiteral("ctrl! \"n\""));
}

void TestCommandButtons::chordFillsComposer()
{
    openWindow(exampleKeys, true);
    consumerKeyField(*window)->setFocus();
    QTRY_VERIFY(consumerKeyField(*window)->hasFocus());

    DebugCapture capture;
    holdCtrl(window.get());
    typeWhileCtrlHeld(window.get(), Qt::Key_L, controlText('l'));
    // Narrowed to the buttons whose key name begins with the chord so far.
    for (ExtraPushButton *b : buttons())
        QCOMPARE(b->isEnabled(), b->shortcutKey().startsWith(QLatin1Char('l')));
    for (char c : {'u', 'n', 'c', 'h'})
        typeWhileCtrlHeld(window.get(), letterKey(c), controlText(c));
    QCOMPARE(composer()->toPlainText(), QString());
    releaseCtrl(window.get());

    QCOMPARE(chordLines(capture).first(), QStringLiteral("Pressed Keys : \"\\f\" \"l\" 1"));
    QCOMPARE(chordLines(capture).last(), QStringLiteral("ctrl! \"lunch\""));
    QCOMPARE(composer()->toPlainText(), lunchText);
    QCOMPARE(capture.count(postAttempt), 0);
    for (ExtraPushButton *b : buttons())
        QVERIFY(!b->isEnabled());
    QTRY_VERIFY(templateField(*window, 1)->hasFocus());

    // The buttons stay off through a post from the composer.
    postButton(*window)->click();
    for (ExtraPushButton *b : buttons())
        QVERIFY(!b->isEnabled());
}

void TestCommandButtons::chordWithoutColonStillFillsComposer()
{
    openWindow(exampleKeys);
    chord(window.get(), "meet");
    QCOMPARE(composer()->toPlainText(), QStringLiteral("Meet at (10am)"));
    for (ExtraPushButton *b : buttons())
        QVERIFY(!b->isEnabled());
}

void TestCommandButtons::chordDiagnostics_data()
{
    QTest::addColumn<QStringList>("eventTexts");
    QTest::addColumn<QString>("pressedKeys");
    QTest::addColumn<QString>("message");
    // The buttons still enabled while Ctrl is held: those whose key name
    // begins with the typed characters, not those that merely contain them.
    QTest::addColumn<QStringList>("stillEnabled");

    const QString tooMany = QStringLiteral("There are too many candities.");
    const QString none = QStringLiteral("There is not such a short cut key.");
    QTest::newRow("prefix of gm") << QStringList{controlText('g')} << "g" << tooMany << QStringList{"gm"};
    QTest::newRow("inside lunch") << QStringList{controlText('u'), controlText('n')} << "un" << tooMany
                                  << QStringList{};
    QTest::newRow("upper-case key never chosen")
        << QStringList{controlText('c'), controlText('a'), controlText('p')} << "cap" << tooMany << QStringList{};
    QTest::newRow("no such key") << QStringList{controlText('x')} << "x" << none << QStringList{};
    QTest::newRow("longer than gm") << QStringList{controlText('g'), controlText('m'), controlText('x')} << "gmx"
                                    << none << QStringList{};
    QTest::newRow("key without text adds @") << QStringList{QString()} << "@" << none << QStringList{};
}

void TestCommandButtons::chordDiagnostics()
{
    QFETCH(QStringList, eventTexts);
    QFETCH(QString, pressedKeys);
    QFETCH(QString, message);
    QFETCH(QStringList, stillEnabled);

    openWindow(exampleKeys);
    composer()->setPlainText(QStringLiteral("kept"));
    DebugCapture capture;
    holdCtrl(window.get());
    for (const QString &text : eventTexts) {
        const Qt::Key key = text.isEmpty() ? Qt::Key_Left : Qt::Key(Qt::Key_A + text.at(0).unicode() - 1);
        typeWhileCtrlHeld(window.get(), key, text);
    }
    for (ExtraPushButton *b : buttons())
        QCOMPARE(b->isEnabled(), stillEnabled.contains(b->shortcutKey()));
    releaseCtrl(window.get());

    const QStringList lines = chordLines(capture);
    QCOMPARE(lines.size(), eventTexts.size() + 2);
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("ctrl! \"%1\"").arg(pressedKeys));
    QCOMPARE(lines.last(), message);
    // The empty text still goes to the poster, which refuses it.
    QCOMPARE(capture.count(postAttempt), 1);
    // Nothing chosen: every button is enabled again and the composer is untouched.
    for (ExtraPushButton *b : buttons())
        QVERIFY(b->isEnabled());
    QCOMPARE(composer()->toPlainText(), QStringLiteral("kept"));

    // The chord is over: the next one starts afresh.
    capture.clear();
    chord(window.get(), "gm");
    QCOMPARE(chordLines(capture).last(), QStringLiteral("ctrl! \"gm\""));
}

void TestCommandButtons::autoRepeatAndShiftIgnored()
{
    openWindow(exampleKeys);
    DebugCapture capture;
    holdCtrl(window.get());
    QTest::simulateEvent(window.get(), true, Qt::Key_G, Qt::ControlModifier, controlText('g'), false);
    // Holding the letter repeats it; a repeated Ctrl release is no release.
    QTest::simulateEvent(window.get(), true, Qt::Key_G, Qt::ControlModifier, controlText('g'), true);
    QTest::simulateEvent(window.get(), true, Qt::Key_G, Qt::ControlModifier, controlText('g'), true);
    QTest::simulateEvent(window.get(), false, Qt::Key_G, Qt::ControlModifier, controlText('g'), false);
    QTest::simulateEvent(window.get(), false, Qt::Key_Control, Qt::ControlModifier, QString(), true);
    // Ctrl with Shift is not a chord key.
    typeWhileCtrlHeld(window.get(), Qt::Key_X, controlText('x'), Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl with Alt neither.
    typeWhileCtrlHeld(window.get(), Qt::Key_X, controlText('x'), Qt::ControlModifier | Qt::AltModifier);
    typeWhileCtrlHeld(window.get(), Qt::Key_M, controlText('m'));
    releaseCtrl(window.get());

    QCOMPARE(chordLines(capture),
             (QStringList{
                 QStringLiteral("Pressed Keys : \"\\u0007\" \"g\" 1"),
                 QStringLiteral("Pressed Keys : \"\\r\" \"gm\" 1"),
                 QStringLiteral("ctrl! \"gm\""),
             }));
}

void TestCommandButtons::ctrlAloneDoesNothing()
{
    openWindow(exampleKeys);
    composer()->setPlainText(QStringLiteral("kept"));
    DebugCapture capture;
    holdCtrl(window.get());
    releaseCtrl(window.get());
    // Letters without Ctrl and a lone Ctrl release do not start a chord either.
    QTest::keyClick(window.get(), Qt::Key_G);
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ShiftModifier);
    releaseCtrl(window.get());

    QVERIFY(chordLines(capture).isEmpty());
    QCOMPARE(capture.count(postAttempt), 0);
    QCOMPARE(composer()->toPlainText(), QStringLiteral("kept"));
    for (ExtraPushButton *b : buttons())
        QVERIFY(b->isEnabled());
}

void TestCommandButtons::templateFieldsRewriteComposer_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("afterFirst");
    QTest::addColumn<QString>("afterSecond");

    QTest::newRow("field 1 fills 1") << 1 << "(1:S) (2:b) (3:c) (4:d) (5:e)"
                                     << "(1:Sa) (2:b) (3:c) (4:d) (5:e)";
    QTest::newRow("field 2 fills 2") << 2 << "(1:a) (2:S) (3:c) (4:d) (5:e)"
                                     << "(1:a) (2:Sa) (3:c) (4:d) (5:e)";
    QTest::newRow("field 3 fills 3") << 3 << "(1:a) (2:b) (3:S) (4:d) (5:e)"
                                     << "(1:a) (2:b) (3:Sa) (4:d) (5:e)";
    QTest::newRow("field 4 fills 4") << 4 << "(1:a) (2:b) (3:c) (4:S) (5:e)"
                                     << "(1:a) (2:b) (3:c) (4:Sa) (5:e)";
    QTest::newRow("field 5 fills 5") << 5 << "(1:a) (2:b) (3:c) (4:d) (5:S)"
                                     << "(1:a) (2:b) (3:c) (4:d) (5:Sa)";
}

void TestCommandButtons::templateFieldsRewriteComposer()
{
    QFETCH(int, field);
    QFETCH(QString, afterFirst);
    QFETCH(QString, afterSecond);

    openWindow(exampleKeys);
    chord(window.get(), "t");
    QCOMPARE(composer()->toPlainText(), QStringLiteral("(1:a) (2:b) (3:c) (4:d) (5:e)"));

    auto *edit = templateField(*window, field);
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("S"));
    QCOMPARE(edit->text(), QStringLiteral("S"));
    QCOMPARE(composer()->toPlainText(), afterFirst);
    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(composer()->toPlainText(), afterSecond);

    // Deleting from the end leaves the first character; emptying keeps it.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(composer()->toPlainText(), afterFirst);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(composer()->toPlainText(), afterFirst);
}

void TestCommandButtons::typedParenthesisAndBackslash()
{
    openWindow(exampleKeys);
    chord(window.get(), "lunch");
    auto *first = templateField(*window, 1);
    QTest::keyClicks(first, QStringLiteral("C:\\1"));
    QCOMPARE(composer()->toPlainText(), QStringLiteral("Lunch at (1:C:\\1) with (2:colleagues)"));

    auto *second = templateField(*window, 2);
    QTest::keyClicks(second, QStringLiteral("a("));
    QCOMPARE(composer()->toPlainText(), QStringLiteral("Lunch at (1:C:\\1) with (2:a()"));
    // The placeholder no longer matches, so later typing does not reach it.
    QTest::keyClicks(second, QStringLiteral("bc"));
    QCOMPARE(second->text(), QStringLiteral("a(bc"));
    QCOMPARE(composer()->toPlainText(), QStringLiteral("Lunch at (1:C:\\1) with (2:a()"));
}

void TestCommandButtons::ctrlReturnInTemplateFieldClicksPost_data()
{
    QTest::addColumn<int>("field");
    for (int field = 1; field <= 5; ++field)
        QTest::newRow(qPrintable(QStringLiteral("field %1").arg(field))) << field;
}

void TestCommandButtons::ctrlReturnInTemplateFieldClicksPost()
{
    QFETCH(int, field);
    openWindow(exampleKeys, true);
    auto *edit = templateField(*window, field);
    QVERIFY(edit);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    QSignalSpy postClicked(postButton(*window), &QAbstractButton::clicked);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(postClicked.count(), 1);

    // The keypad's Enter posts as well.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QCOMPARE(postClicked.count(), 2);
}

void TestCommandButtons::ctrlReturnOutsideTheSettingsFieldsClicksPost_data()
{
    // Where the focus is: a control's object name, or none (the window itself).
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("posts");
    QTest::newRow("the window itself") << QString() << true;
    QTest::newRow("the timeline list") << "listWidget" << true;
    QTest::newRow("the composer") << "plainTextEdit" << true;
    QTest::newRow("the latest-10 table") << "tableWidget" << true;
    QTest::newRow("the stream button") << "pushButton_2" << true;
    QTest::newRow("a command button") << "gm" << true;
    // The settings panels' fields keep their own keys.
    for (const char *field : {"proxyHostNameLineEdit", "proxyPortLineEdit", "proxyUserLineEdit",
                              "proxyPasswordLineEdit", "consumerKeyLineEdit", "consumerSecretKeyLineEdit", "lineEdit"})
        QTest::newRow(field) << field << false;
}

void TestCommandButtons::ctrlReturnOutsideTheSettingsFieldsClicksPost()
{
    QFETCH(QString, focus);
    QFETCH(bool, posts);
    openWindow(exampleKeys, true);
    QWidget *target = window.get();
    if (!focus.isEmpty()) {
        target = button(focus);
        if (!target)
            target = window->findChild<QWidget *>(focus);
        QVERIFY(target);
        target->setEnabled(true); // the PIN field opens with the authorize button
        target->setFocusPolicy(Qt::StrongFocus);
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
    } else if (QWidget *focused = QApplication::focusWidget()) {
        focused->clearFocus();
        QTRY_VERIFY(!QApplication::focusWidget());
    }

    RecordingNotificationSink notifications;
    DebugCapture capture;
    QSignalSpy postClicked(postButton(*window), &QAbstractButton::clicked);
    // As a keyboard sends them: Ctrl held, the key with Ctrl's text "\r", Ctrl let go.
    holdCtrl(target);
    typeWhileCtrlHeld(target, Qt::Key_Return, QStringLiteral("\r"));
    typeWhileCtrlHeld(target, Qt::Key_Enter, QStringLiteral("\r"), Qt::ControlModifier | Qt::KeypadModifier);
    releaseCtrl(target);
    QCOMPARE(postClicked.count(), posts ? 2 : 0);
    // Never a chord letter: no chord line, no chord notice, every button on.
    QCOMPARE(chordLines(capture), QStringList());
    QVERIFY(notifications.ofKind(NotificationKind::ChordNotKnown).isEmpty());
    for (ExtraPushButton *b : buttons())
        QVERIFY(b->isEnabled());

    // Ctrl+M gives the same text and stays the letter m of a chord.
    capture.clear();
    holdCtrl(target);
    typeWhileCtrlHeld(target, Qt::Key_G, controlText('g'));
    typeWhileCtrlHeld(target, Qt::Key_M, controlText('m'));
    releaseCtrl(target);
    QCOMPARE(chordLines(capture).last(), QStringLiteral("ctrl! \"gm\""));
    QCOMPARE(capture.count(postAttempt), 1);
}

// Ctrl let go in another window: the chord ends with the focus, its buttons
// are offered again, and the next chord starts afresh.
void TestCommandButtons::chordEndsWhenTheWindowLosesTheFocus()
{
    openWindow(exampleKeys, true);
    DebugCapture capture;
    holdCtrl(window.get());
    typeWhileCtrlHeld(window.get(), Qt::Key_L, controlText('l'));
    QVERIFY(!button(QStringLiteral("gm"))->isEnabled());

    QWidget other;
    QVERIFY(activateOtherWindow(other, window.get()));
    releaseCtrl(&other);
    for (ExtraPushButton *b : buttons())
        QVERIFY(b->isEnabled());

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    capture.clear();
    chord(window.get(), "gm");
    QCOMPARE(chordLines(capture).last(), QStringLiteral("ctrl! \"gm\""));
    QCOMPARE(capture.count(postAttempt), 1);
}

void TestCommandButtons::tenButtonsWrapFourFourTwo()
{
    QByteArray keys("[General]\n");
    for (int i = 0; i < 10; ++i)
        keys += "k" + QByteArray::number(i) + "=command " + QByteArray::number(i) + "\n";
    writeAppFile(QStringLiteral("key.txt"), keys);
    window = std::make_unique<Widget>();
    // Wide enough for one row of all ten.
    window->resize(2000, 569);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    auto *grid = commandButtonsGrid(*window);
    auto *groupBox = commandBox(*window);
    const QList<ExtraPushButton *> all = buttons();
    QCOMPARE(all.size(), 10);
    auto rightEdge = [](QWidget *w) { return w->frameGeometry().x() + w->frameGeometry().width(); };
    QTRY_VERIFY(rightEdge(all.at(9)) > rightEdge(all.at(8)) && all.at(9)->isVisible());
    for (int i = 0; i < 10; ++i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, 0);
        QCOMPARE(column, i);
    }
    QVERIFY(rightEdge(groupBox) >= rightEdge(all.at(9)));

    // In a window narrower than the row the scroll area keeps its contents at
    // their minimum width: the buttons stand packed, 130 pixels apart plus the
    // grid's spacing. Put the group box's right edge between the packed 4th
    // and 5th button.
    const int left = commandButtonsHolder(*window)->layout()->contentsMargins().left() + grid->contentsMargins().left();
    const int spacing = grid->horizontalSpacing();
    auto packedRightEdge = [&](int index) { return left + 130 * (index + 1) + spacing * index; };
    const int target = (packedRightEdge(3) + packedRightEdge(4)) / 2;
    QVERIFY(target > packedRightEdge(3) && target < packedRightEdge(4));
    window->resize(window->width() - (rightEdge(groupBox) - target), window->height());
    QTRY_COMPARE(rightEdge(groupBox), target);

    // The grid spans the rows and columns the buttons stand in, not the ten
    // columns they started in: a grid that kept every column it once had
    // would cost rows x first-row columns cells on every layout pass.
    grid = commandButtonsGrid(*window);
    QCOMPARE(grid->columnCount(), 4);
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->parent(), commandButtonsHolder(*window)->layout());
    for (int i = 0; i < 10; ++i) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, i / 4);
        QCOMPARE(column, i % 4);
        QCOMPARE(rowSpan, 1);
        QCOMPARE(columnSpan, 1);
    }
    // The buttons stay in the layout's parent and in key order.
    QCOMPARE(buttons(), all);
    for (ExtraPushButton *b : all)
        QCOMPARE(b->parentWidget(), commandButtonsHolder(*window));
}

void TestCommandButtons::fewButtonsJoinOneRowInAWideWindow()
{
    // The first start opens at 200 x 200: the three buttons wrap into one column.
    openWindow("[General]\na=command a\nb=command b\nc=command c\n");
    QCOMPARE(commandButtonsGrid(*window)->count(), 3);
    auto positionOf = [this](int index) {
        int row, column, rowSpan, columnSpan;
        commandButtonsGrid(*window)->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        return QPoint(column, row);
    };
    QTRY_COMPARE(positionOf(2), QPoint(0, 2));
    QCOMPARE(positionOf(1), QPoint(0, 1));

    // Far more columns fit than there are buttons: one row, in key order.
    window->resize(1500, 400);
    QTRY_COMPARE(positionOf(2), QPoint(2, 0));
    QCOMPARE(positionOf(0), QPoint(0, 0));
    QCOMPARE(positionOf(1), QPoint(1, 0));
    QCOMPARE(buttons().at(0)->shortcutKey(), QStringLiteral("a"));
}

void TestCommandButtons::oneResizeSettlesTheGrid_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("maximize") << "maximize";
    QTest::newRow("one resize to a large width") << "wide";
    QTest::newRow("one resize from wide to narrow") << "narrow";
}

void TestCommandButtons::oneResizeSettlesTheGrid()
{
    QFETCH(QString, action);
    QByteArray keys("[General]\n");
    for (int i = 0; i < 30; ++i)
        keys += "k" + QByteArray::number(100 + i) + "=command " + QByteArray::number(i) + "\n";
    openWindow(keys);
    if (action == QLatin1String("narrow")) {
        window->resize(1700, window->height());
        QTRY_COMPARE(window->width(), 1700);
        QCoreApplication::processEvents();
    }
    auto firstRowColumns = [this] {
        const QGridLayout *grid = commandButtonsGrid(*window);
        int columns = 0;
        for (int i = 0; i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            columns += row == 0;
        }
        return columns;
    };
    const int before = firstRowColumns();

    // One resize event, and the layout it asks for; nothing else.
    if (action == QLatin1String("maximize"))
        window->showMaximized();
    else
        window->resize(action == QLatin1String("wide") ? 1700 : 400, window->height());
    QTRY_VERIFY(action == QLatin1String("narrow") ? window->width() == 400 : window->width() >= 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    // The first row fits the visible part of the scroll area, and one more
    // button would not.
    const int columns = firstRowColumns();
    QVERIFY(columns != before);
    const QGridLayout *grid = commandButtonsGrid(*window);
    QCOMPARE(grid->columnCount(), columns);
    QCOMPARE(grid->rowCount(), (30 + columns - 1) / columns);
    const QList<ExtraPushButton *> all = buttons();
    QWidget *viewport = commandScrollArea(*window)->viewport();
    const int rightMargins =
        grid->contentsMargins().right() + commandButtonsHolder(*window)->layout()->contentsMargins().right();
    const QRect last = all.at(columns - 1)->geometry();
    QVERIFY2(last.x() + last.width() + rightMargins <= viewport->width(),
             qPrintable(QStringLiteral("%1 columns end at %2 in %3")
                            .arg(columns)
                            .arg(last.x() + last.width())
                            .arg(viewport->width())));
    QVERIFY2(last.x() + last.width() + grid->horizontalSpacing() + last.width() + rightMargins > viewport->width(),
             qPrintable(QStringLiteral("%1 columns end at %2 in %3")
                            .arg(columns)
                            .arg(last.x() + last.width())
                            .arg(viewport->width())));
    // The buttons stand packed from the top-left corner, however much room
    // is left over to the right and below.
    const QPoint corner(
        grid->contentsMargins().left() + commandButtonsHolder(*window)->layout()->contentsMargins().left(),
        grid->contentsMargins().top() + commandButtonsHolder(*window)->layout()->contentsMargins().top());
    for (int i = 0; i < all.size(); ++i) {
        const QPoint packed(corner.x() + (i % columns) * (130 + grid->horizontalSpacing()),
                            corner.y() + (i / columns) * (23 + grid->verticalSpacing()));
        QCOMPARE(all.at(i)->pos(), packed);
    }

    // Settled: another resize event of the same width changes nothing.
    const int height = window->height() + 1;
    window->resize(window->width(), height);
    QTRY_COMPARE(window->height(), height);
    QCoreApplication::processEvents();
    QCOMPARE(firstRowColumns(), columns);
}

// Each entry read otherwise than meant is told once with its line and fix, in
// one notification for the file; a text too long for a button gets none, and
// the others are read as before.
void TestCommandButtons::keyFileFaultsAreToldWithTheirLines()
{
    const QByteArray megabyte(1024 * 1024, 'x');
    const QByteArray file = "[General]\n"
                            "gm=Good morning\n"
                            "n=Busy; back later\n"
                            "e=\n"
                            "huge="
        + megabyte
        + "\n"
          "z=\"never closed\n"
          "zz=swallowed\n";
    RecordingNotificationSink notifications;
    DebugCapture capture;
    QElapsedTimer opening;
    opening.start();
    openWindow(file);
    const qint64 openMs = opening.elapsed();

    QStringList keys;
    for (ExtraPushButton *b : buttons())
        keys << b->shortcutKey();
    QCOMPARE(keys, (QStringList{"e", "gm", "n", "z"}));
    QCOMPARE(button(QStringLiteral("n"))->tweet(), QStringLiteral("Busy"));

    const QStringList expected{
        "key.txt line 3 (key \"n\"): the text ends at an unquoted \";\" (the rest is a comment); put the whole text "
        "in double quotes.",
        "key.txt line 4 (key \"e\"): the text is empty, so the button posts nothing; write the text after \"=\".",
        "key.txt line 5 (key \"huge\"): the text is longer than 4096 characters and gets no button; shorten it.",
        "key.txt line 6 (key \"z\"): a double quote is never closed, so the lines after it became this command's "
        "text; close the quote at the end of the text."};
    for (const QString &line : expected)
        QCOMPARE(capture.count(line), 1);
    const QList<DesktopNotification> told = notifications.ofKind(NotificationKind::CommandFileFaults);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.constFirst().summary, QStringLiteral("key.txt: 4 entries need attention"));
    QCOMPARE(told.constFirst().body,
             QStringLiteral("line 3 (n): the text ends at an unquoted \";\"\n"
                            "line 4 (e): the text is empty\n"
                            "line 5 (huge): the text is too long for a button\n"
                            "(and 1 more)\n"
                            "The debug output and the manual page say how to fix each."));
    qInfo("window with a 1 MiB command text shown in %lld ms", openMs);
}

// Passing the mouse over a button puts its text into the composer and shows
// its tool tip; for the longest text a button takes (one unbreakable word, the
// costliest to lay out) that stays within about a frame. The best of a few
// passes is measured, so that a loaded machine does not decide.
void TestCommandButtons::passingOverTheLongestTextStaysWithinAFrame()
{
    const QByteArray longest(int(maximumCommandTextLength), 'x');
    openWindow("[General]\nlong=" + longest + "\ngm=Good morning\n", true);
    ExtraPushButton *longButton = button(QStringLiteral("long"));
    QVERIFY(longButton);
    QVERIFY(longButton->toolTip().size() <= 500);
    qint64 bestMs = std::numeric_limits<qint64>::max();
    for (int pass = 0; pass < 5; ++pass) {
        composer()->clear();
        QApplication::processEvents();
        QElapsedTimer hover;
        hover.start();
        const QPointF inside(5, 5);
        QEnterEvent enter(inside, longButton->mapTo(window.get(), inside), longButton->mapToGlobal(inside));
        QApplication::sendEvent(longButton, &enter);
        QToolTip::showText(longButton->mapToGlobal(QPoint(5, 5)), longButton->toolTip(), longButton);
        QApplication::processEvents();
        bestMs = qMin(bestMs, hover.elapsed());
        QToolTip::hideText();
        // The composer has the whole text, not the cut tool tip.
        QCOMPARE(composer()->toPlainText().size(), longest.size());
    }
    qInfo("hover over a %lld-character command text: %lld ms", qint64(maximumCommandTextLength), bestMs);
    QVERIFY2(bestMs <= 33, qPrintable(QString::number(bestMs)));
}

QTEST_MAIN(TestCommandButtons)
#include "tst_commandbuttons.moc"
