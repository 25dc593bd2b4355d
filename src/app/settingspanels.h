// SPDX-License-Identifier: MIT
#pragma once

#include <QNetworkProxy>
#include <QSize>
#include <QString>

// What the settings panels and the stored window size decide, apart from the
// window that shows them.

// The window size restored from "size.ini", clamped so that the window can be
// shown: no smaller than smallest, no larger than the available screen. Where
// both cannot hold, smallest wins.
QSize restoredWindowSize(const QSize &stored, const QSize &smallest, const QSize &available);

// A port typed into the proxy panel: the text read as a decimal integer (0 if
// it is no number), cut to 16 bits.
quint16 proxyPortFromText(const QString &text);

// The proxy that requests use for what the proxy panel holds: an HTTP proxy
// with its host, port, user and password when a host name is set, none otherwise.
QNetworkProxy effectiveProxy(const QNetworkProxy &panel);
