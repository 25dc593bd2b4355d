// SPDX-License-Identifier: MIT
#include "window/frontwindow.h"

#include "app/unsentposts.h"
#include "base/logging.h"
#include "base/notificationpolicy.h"
#include "window/widget.h"

#include <QDebug>
#include <QWidget>

void bringToFront(QWidget *window, const QString &activationToken)
{
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

// A bubble's action: a click on the bubble brings the window to the front;
// "Send again" sends every kept post.
void Widget::onNotificationAction(const QString &key, const QString &activationToken)
{
    if (key == QLatin1String(defaultNotificationActionKey)) {
        qCDebug(lcSkirmish) << "Bringing the window to the front: a notification was clicked.";
        bringToFront(this, activationToken);
        return;
    }
    if (!resendActionIds(key).isEmpty())
        resendKeptPosts();
}
