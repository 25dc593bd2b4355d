#pragma once

#include "oauth/kqoauthmanager.h"

#include <QObject>

// The manager's requestReady(QByteArray) has one receiver at a time: the request
// sent last chooses it. A null receiver leaves the signal without one.
template <typename Receiver, typename Slot>
void routeRequestReady(KQOAuthManager *manager, Receiver *receiver, Slot slot)
{
    QObject::disconnect(manager, &KQOAuthManager::requestReady, nullptr, nullptr);
    if (receiver)
        QObject::connect(manager, &KQOAuthManager::requestReady, receiver, slot);
}

inline void unrouteRequestReady(KQOAuthManager *manager)
{
    QObject::disconnect(manager, &KQOAuthManager::requestReady, nullptr, nullptr);
}
