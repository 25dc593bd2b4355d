// SPDX-License-Identifier: MIT
#pragma once

#include <QKeySequence>
#include <QString>

class QWidget;

// Key events as a keyboard delivers them for a chord: while Ctrl is held, a
// letter arrives as its control character (Ctrl+A as U+0001).
QString controlText(char letter);
Qt::Key letterKey(char letter);
void holdCtrl(QWidget *target);
void releaseCtrl(QWidget *target);
// One key pressed and released while Ctrl stays down.
void typeWhileCtrlHeld(QWidget *target, Qt::Key key, const QString &text,
                       Qt::KeyboardModifiers modifiers = Qt::ControlModifier);
// Ctrl held, the lower-case letters typed, Ctrl released.
void chord(QWidget *target, const char *letters);
