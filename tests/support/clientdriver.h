// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class SandboxBrowser;
class SandboxService;
class Widget;
class QTableWidget;

// Drives the window through the PIN flow as a user would: presses the
// authorize button, lets the browser stand-in grant access, types the PIN and
// submits it. True once "verification.ini" holds the access token pair.
bool authorizeThroughWindow(Widget &window, SandboxBrowser &browser);

// Starts the service, points the client at it, puts its authority into
// "veri.cer" and authorizes once through a window, leaving the pair in
// "verification.ini". On failure, says why in failure.
bool startAuthorizedService(SandboxService &service, QString *failure);

// The stored access token pair, read afresh from "verification.ini".
bool storedTokensPresent();

QString cellText(QTableWidget *table, int row, int column = 0);
QStringList listTexts(Widget &window);
