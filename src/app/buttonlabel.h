#pragma once

#include <QAbstractButton>
#include <QString>

// A button as texts for the user name it: its label as the window shows it,
// the lines of a two-line label joined by a space, in corner brackets.
inline QString shownLabel(const QAbstractButton *button)
{
    return QStringLiteral("「%1」").arg(button->text().simplified());
}
