// Linked into a copy of the client's main: once the window is shown, sends a
// flood of notifications of every kind, says "closing" on standard output and
// closes the window, the way a user would while the desktop's notification
// service is busy. A test measures how long the process takes to end then.
#include "app/desktopnotifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

static void notifyThenClose()
{
    QTimer::singleShot(500, [] {
        const NotificationKind kinds[] = {NotificationKind::StreamLost, NotificationKind::StreamBack,
                                          NotificationKind::PostNotSent, NotificationKind::TlsError};
        for (int i = 0; i < 500; ++i)
            notifyDesktop(kinds[i % 4], QStringLiteral("flood"), QString::number(i));
        std::fputs("closing\n", stdout);
        std::fflush(stdout);
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            if (window->isVisible())
                window->close();
    });
}

Q_COREAPP_STARTUP_FUNCTION(notifyThenClose)
