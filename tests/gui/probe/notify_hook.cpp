// SPDX-License-Identifier: MIT
// Linked into a copy of the client's main: once the window is shown, sends a
// flood of notifications of every kind and says "notified" on standard
// output; closes the window, the way a user would, when a line arrives on
// standard input. A test closes it while the desktop's notification service
// or bus is busy with the flood, and measures how long the process takes to
// end then.
#include "base/desktopnotifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

static void notifyThenWaitForClose()
{
    QTimer::singleShot(500, [] {
        const NotificationKind kinds[] = {NotificationKind::StreamLost, NotificationKind::StreamBack,
                                          NotificationKind::PostNotSent, NotificationKind::TlsError};
        for (int i = 0; i < 500; ++i)
            notifyDesktop(kinds[i % 4], QStringLiteral("flood"), QString::number(i));
        std::fputs("notified\n", stdout);
        std::fflush(stdout);
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
        QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
            input->setEnabled(false);
            const QList<QWidget *> windows = QApplication::topLevelWidgets();
            for (QWidget *window : windows)
                if (window->isVisible())
                    window->close();
        });
    });
}

Q_COREAPP_STARTUP_FUNCTION(notifyThenWaitForClose)
