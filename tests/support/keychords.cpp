// SPDX-License-Identifier: MIT
#include "support/keychords.h"

#include <QtTest>

// Plays Ctrl chords into a widget as key events: chord presses Ctrl, sends each letter with its
// control character as text, then releases Ctrl.
QString controlText(char letter)
{
    // Holds for a to z only: 'c' is 99, so 99 - 97 + 1 gives U+0003.
    return QString(QChar(letter - 'a' + 1));
}

Qt::Key letterKey(char letter)
{
    return Qt::Key(Qt::Key_A + (letter - 'a'));
}

void holdCtrl(QWidget *target)
{
    QTest::keyPress(target, Qt::Key_Control);
}

void releaseCtrl(QWidget *target)
{
    QTest::keyRelease(target, Qt::Key_Control);
}

void typeWhileCtrlHeld(QWidget *target, Qt::Key key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    QTest::simulateEvent(target, true, key, modifiers, text, false);
    QTest::simulateEvent(target, false, key, modifiers, text, false);
}

void chord(QWidget *target, const char *letters)
{
    holdCtrl(target);
    for (const char *c = letters; *c; ++c)
        typeWhileCtrlHeld(target, letterKey(*c), controlText(*c));
    releaseCtrl(target);
}
