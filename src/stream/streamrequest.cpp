// SPDX-License-Identifier: MIT
#include "stream/streamrequest.h"

#include "stream/streamauthorities.h"

// Assembles the stream's request. The URL is given to the constructor first because
// takeFreshStreamConnection() reads its host, and each call also flips that function's alternation
// between connection keys.
QNetworkRequest streamNetworkRequest(const QUrl &url, const QSslConfiguration &authorities,
                                     const QByteArray &authorization, qint64 stallTimeoutMs)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(authorities);
    takeFreshStreamConnection(request);
    request.setRawHeader("Authorization", authorization);
    request.setTransferTimeout(int(stallTimeoutMs));
    return request;
}
