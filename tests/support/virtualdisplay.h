// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>

// Starts Xvfb (Debian package xvfb) on a free display in the process given
// and returns the display's name (":99"); empty when it did not start.
QString startVirtualDisplay(QProcess &xvfb);
