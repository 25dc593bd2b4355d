// SPDX-License-Identifier: MIT
// Linked into a copy of the client's main: once the window is shown, sends a
// flood of notifications of every kind, keeps a post that cannot be saved
// (its outbox in memory only, as with a settings folder not used) and says
// "notified" on standard output; closes the window, the way a user would, when a line arrives on
// standard input. A test closes it while the desktop's notification service
// or bus is busy with the flood, and measures how long the process takes to
// end then.
#include "app/unsentposts.h"
#include "base/desktopnotifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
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
        // The window's outbox, in memory only: its post is told lost as the window closes.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            delete UnsentPosts::of(window);
            auto *inMemory = new UnsentPosts(QString(), window);
            inMemory->setObjectName(QStringLiteral("unsentPosts"));
            inMemory->keep(QStringLiteral("never saved #skirmish"), QDateTime::currentDateTimeUtc());
        }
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
