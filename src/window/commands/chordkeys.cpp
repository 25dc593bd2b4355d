// SPDX-License-Identifier: MIT
#include "window/widget.h"

#include "base/logging.h"
#include "commands/chords.h"
#include "commands/widgetdomain.h"
#include "window/commands/extrapushbutton.h"
#include "window/widgetform.h"

#include <QDebug>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>

void Widget::keyPressEvent(QKeyEvent *event)
{
    // Only Ctrl alone counts: Ctrl with Shift or Alt is not a chord.
    if (event->isAutoRepeat() || event->modifiers() != Qt::ControlModifier || event->key() == Qt::Key_Control)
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
        // until a later chord so that the mouse cannot overwrite the composer.
        ui->plainTextEdit->setPlainText(text);
        setButtonsEnabled(false);
        ui->lineEdit_2->setFocus(Qt::OtherFocusReason);
    } else {
        setButtonsEnabled(true);
        sendTweet(text);
    }
    domain->setPressedKeys(QStringLiteral(""));
}

QString Widget::findShortcutText()
{
    const QHash<QString, QString> *shortcuts = domain->shortcutMap();
    const QString pressedKeys = domain->pressedKeys();
    const ChordResolution resolution = resolveChord(shortcuts->keys(), pressedKeys);
    if (resolution.outcome == ChordResolution::Exact)
        return shortcuts->value(pressedKeys);
    qCDebug(lcSkirmish).noquote() << resolution.message();
    return QString();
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
