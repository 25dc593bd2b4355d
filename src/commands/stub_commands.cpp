// Placeholder bodies until the command buttons, chords and template fields land.
#include "app/widget.h"
#include <QKeyEvent>
#include <QShortcut>
void Widget::loadCommandButtons() {}
void Widget::reflowCommandButtons() {}
// Gives a null QString, for which isEmpty() is true, so a caller gets no text whatever keys are
// held.
QString Widget::findShortcutText() { return QString(); }
void Widget::setButtonsEnabled(bool) {}
void Widget::configureShortcut(QShortcut *, QKeySequence, Qt::ShortcutContext) {}
void Widget::createTemplateShortcuts() {}
void Widget::replaceTemplateField(int, QString) {}
void Widget::on_lineEdit_2_textChanged(QString) {}
void Widget::on_lineEdit_3_textChanged(QString) {}
void Widget::on_lineEdit_4_textChanged(QString) {}
void Widget::on_lineEdit_5_textChanged(QString) {}
void Widget::on_lineEdit_6_textChanged(QString) {}
// Neither key handler calls ignore() or the base class, so a key event that reaches them stays
// accepted and goes no further up the parents.
void Widget::keyPressEvent(QKeyEvent *) {}
void Widget::keyReleaseEvent(QKeyEvent *) {}
