// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QWidget>
#include <QtTest>

// Another program's window, shown and made the active one, as when the
// person switched away from the client: true once it is active and `window`
// (when given) no longer is.
inline bool activateOtherWindow(QWidget &other, const QWidget *window = nullptr)
{
    if (!other.testAttribute(Qt::WA_Resized))
        other.resize(200, 100);
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    return !window || QTest::qWaitFor([window] { return !window->isActiveWindow(); });
}
