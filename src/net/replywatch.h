// SPDX-License-Identifier: MIT
#pragma once

#include "oauth/kqoauthmanager.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>

// Calls handler(body) once, when the manager has read the reply. The connection
// ends with the reply; nothing is called for a reply that never went out.
template <typename Handler>
void whenReplyFinished(KQOAuthManager *manager, QNetworkReply *reply, Handler handler)
{
    if (!reply)
        return;
    QObject::connect(manager, &KQOAuthManager::replyFinished, reply,
                     [reply, handler](QNetworkReply *finished, const QByteArray &body) {
                         if (finished == reply)
                             handler(body);
                     });
}
