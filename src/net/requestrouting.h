// SPDX-License-Identifier: MIT
#pragma once

#include "oauth/kqoauthmanager.h"

#include <QObject>

// The manager's requestReady(QByteArray) has one receiver at a time: the request
// sent last chooses it, or leaves the signal without one.
inline void unrouteRequestReady(KQOAuthManager *manager)
{
    QObject::disconnect(manager, &KQOAuthManager::requestReady, nullptr, nullptr);
}

template <typename Receiver, typename Slot>
void routeRequestReady(KQOAuthManager *manager, Receiver *receiver, Slot slot)
{
    unrouteRequestReady(manager);
    QObject::connect(manager, &KQOAuthManager::requestReady, receiver, slot);
}
