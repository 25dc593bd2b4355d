// SPDX-License-Identifier: MIT
// Linked into a copy of the client's main: closes the window shortly after it
// is shown, the way a user would, so a test can see how the process ends.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

static void closeWindowsOnceShown()
{
    QTimer::singleShot(500, [] {
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            if (window->isVisible()) {
                // The test's sign that the window really was shown.
                std::fprintf(stderr, "close probe: closing the shown window\n");
                window->close();
            }
    });
}

Q_COREAPP_STARTUP_FUNCTION(closeWindowsOnceShown)
