// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

// The stream's network request: the URL with its query, the authorities of
// "veri.cer" as the only ones it trusts, a connection of its own, the
// Authorization header, and the stream's inactivity timer: a stream that sends
// nothing, not even its keep-alive lines, for stallTimeoutMs has stalled and
// is cut off.
QNetworkRequest streamNetworkRequest(const QUrl &url, const QSslConfiguration &authorities,
                                     const QByteArray &authorization, qint64 stallTimeoutMs);
