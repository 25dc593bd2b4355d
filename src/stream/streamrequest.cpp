// SPDX-License-Identifier: MIT
#include "stream/streamrequest.h"

#include "stream/streamauthorities.h"
#include "stream/streambackoff.h"

QNetworkRequest streamNetworkRequest(const QUrl &url, const QSslConfiguration &authorities,
                                     const QByteArray &authorization)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(authorities);
    takeFreshStreamConnection(request);
    request.setRawHeader("Authorization", authorization);
    request.setTransferTimeout(int(streamTiming().stallTimeoutMs));
    return request;
}
