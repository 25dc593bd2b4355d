// SPDX-License-Identifier: MIT
#include "window/widget.h"

#include "base/logging.h"
#include "commands/chords.h"
#include "commands/widgetdomain.h"
#include "window/commands/extrapushbutton.h"
#include "window/notices.h"
#include "window/widgetform.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDebug>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>

void Widget::keyPressEvent(QKeyEvent *event)
{
    // Only Ctrl alone with a key of its own counts: Ctrl with Shift or Alt is
    // not a chord, and Ctrl+Return posts (the event filter) or, from a
    // settings field, is that field's.
    if (event->isAutoRepeat() || ctrlKeyRole(event->key(), event->modifiers()) != CtrlKeyRole::ChordLetter)
        return;

    setAttribute(Qt::WA_KeyCompression);
    domain->setPressedKeys(domain->pressedKeys() + chordCharacter(event->text()).toLower());
    const QString pressedKeys = domain->pressedKeys();
    qCDebug(lcSkirmish) << "Pressed Keys :" << event->text() << pressedKeys << event->count();

    // Show what still fits: a button whose key name does not begin with the
    // chord so far is disabled for the rest of the chord.
    QGridLayout *grid = ui->buttonsGridLayout;
    for (int i = 0; i < grid->count(); ++i) {
        auto *button = qobject_cast<ExtraPushButton *>(grid->itemAt(i)->widget());
        if (button && button->shortcutKey().indexOf(pressedKeys, 0, Qt::CaseSensitive) != 0)
            button->setEnabled(false);
    }
}

void Widget::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat() || event->key() != Qt::Key_Control || domain->pressedKeys().isEmpty())
        return;

    qCDebug(lcSkirmish) << "ctrl!" << domain->pressedKeys();
    const QString text = findShortcutText();
    if (chordTextGoesToComposer(text)) {
        // The template fields fill the placeholders in; the buttons stay off
        // until the post so that the mouse cannot overwrite the composer.
        ui->plainTextEdit->setPlainText(text);
        setButtonsEnabled(false);
        ui->lineEdit_2->setFocus(Qt::OtherFocusReason);
        domain->setPressedKeys(QStringLiteral(""));
    } else {
        endChord();
        sendTweet(text);
    }
}

QString Widget::findShortcutText()
{
    const QHash<QString, QString> *shortcuts = domain->shortcutMap();
    const QString pressedKeys = domain->pressedKeys();
    const ChordResolution resolution = resolveChord(shortcuts->keys(), pressedKeys);
    if (resolution.outcome == ChordResolution::Exact)
        return shortcuts->value(pressedKeys);
    qCDebug(lcSkirmish).noquote() << resolution.message();
    showNotification(unresolvedChordNotice(resolution, pressedKeys));
    return QString();
}

// The chord is over: its letters are forgotten and every button is offered again.
void Widget::endChord()
{
    domain->setPressedKeys(QStringLiteral(""));
    setButtonsEnabled(true);
}

namespace {

// Ctrl with a letter or digit and nothing else: a key a chord may take.
bool isChordKey(const QKeyEvent *event)
{
    const int key = event->key();
    return event->modifiers() == Qt::ControlModifier && !event->isAutoRepeat()
        && ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9));
}

// Whether the focused control edits or selects with this key itself.
bool controlUsesKey(const QObject *control, const QKeyEvent *event)
{
    if (!qobject_cast<const QLineEdit *>(control) && !qobject_cast<const QPlainTextEdit *>(control)
        && !qobject_cast<const QTextEdit *>(control) && !qobject_cast<const QAbstractItemView *>(control)
        && !qobject_cast<const QAbstractSpinBox *>(control))
        return false;
    for (const QKeySequence::StandardKey editing :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo,
          QKeySequence::Redo, QKeySequence::DeleteEndOfLine, QKeySequence::Delete, QKeySequence::Backspace})
        if (event->matches(editing))
            return true;
    return false;
}

// The settings panels' fields (the proxy, the consumer pair, the PIN) keep
// Ctrl+Return for themselves.
bool keepsItsOwnReturn(const WidgetForm &form, const QObject *control)
{
    for (const QLineEdit *field :
         {form.lineEdit, form.proxyHostNameLineEdit, form.proxyPortLineEdit, form.proxyUserLineEdit,
          form.proxyPasswordLineEdit, form.consumerKeyLineEdit, form.consumerSecretKeyLineEdit})
        if (control == field)
            return true;
    return false;
}

} // namespace

bool Widget::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate && watched == this) {
        // Ctrl may be let go in another window: the chord ends with the focus.
        if (!domain->pressedKeys().isEmpty())
            endChord();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // Each key event once, where it is first delivered: the focused control
    // of this window (it may pass the event on to its parents afterwards).
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || target->window() != this
        || (QApplication::focusWidget() ? target != QApplication::focusWidget() : target != this))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::KeyRelease) {
        // The release ends the chord wherever the focus is; a control that
        // passes the release on reaches keyReleaseEvent again, which then
        // finds no chord.
        if (key->key() == Qt::Key_Control && target != this)
            keyReleaseEvent(key);
        return false;
    }
    if (ctrlKeyRole(key->key(), key->modifiers()) == CtrlKeyRole::PressesPost) {
        // The POST button's label promises Ctrl+Enter wherever the focus is;
        // the settings panels' fields keep their own keys. In a template
        // field the shortcut of createTemplateShortcuts takes Ctrl+Return
        // before this filter sees it.
        if (keepsItsOwnReturn(*ui, target))
            return false;
        if (!key->isAutoRepeat())
            ui->pushButton_4->click();
        return true;
    }
    if (target == this || !isChordKey(key))
        return false;
    if (!chordTakesKey(domain->shortcutMap()->keys(), domain->pressedKeys(), chordCharacter(key->text()).toLower(),
                       controlUsesKey(target, key)))
        return false;
    keyPressEvent(key);
    return true;
}

void Widget::configureShortcut(QShortcut *shortcut, QKeySequence sequence, Qt::ShortcutContext context)
{
    shortcut->setKey(sequence);
    shortcut->setContext(context);
}

void Widget::createTemplateShortcuts()
{
    // Ctrl+Return posts the composer from whichever template field has the focus.
    const QList<QShortcut *> shortcuts = {
        new QShortcut(ui->lineEdit_2), new QShortcut(ui->lineEdit_3), new QShortcut(ui->lineEdit_4),
        new QShortcut(ui->lineEdit_5), new QShortcut(ui->lineEdit_6),
    };
    for (QShortcut *shortcut : shortcuts) {
        configureShortcut(shortcut, QKeySequence(Qt::CTRL | Qt::Key_Return), Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, ui->pushButton_4, &QAbstractButton::click);
    }
}
