// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

// Shows the window, unminimized, raised above the others and activated. On
// Wayland the compositor lets a window take the focus only with an activation
// token (from the program that asked: a second start, a notification); Qt's
// Wayland plugin hands over the one in XDG_ACTIVATION_TOKEN at activation.
void bringToFront(QWidget *window, const QString &activationToken);
