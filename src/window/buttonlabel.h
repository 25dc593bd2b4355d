// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QString>

// A button as texts for the user name it: its label as the window shows it,
// the lines of a two-line label joined by a space, in the quotation marks of
// the window's language (corner brackets in Japanese).
inline QString shownLabel(const QAbstractButton *button)
{
    return QCoreApplication::translate("Notification", "「%1」").arg(button->text().simplified());
}
