// SPDX-License-Identifier: MIT
#include "stream/networkreachability.h"

#include <QNetworkInformation>

// Turns the reachability reports of Qt's network backend into a changed() signal that fires only
// when the answer differs from the last one. The constructor connects the backend to report(),
// which compares with the stored state and emits.
NetworkReachability *NetworkReachability::instance()
{
    // Made on the application's thread, and never deleted: windows come and go.
    static NetworkReachability *const reachability = new NetworkReachability(true);
    return reachability;
}

NetworkReachability::NetworkReachability(bool withBackend)
{
    if (!withBackend)
        return;
    backend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!backend)
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Unknown is dropped, so the last definite answer stands; every other state than
                // Online counts as not reachable.
                if (reachability != QNetworkInformation::Reachability::Unknown)
                    report(reachability == QNetworkInformation::Reachability::Online);
            });
}

void NetworkReachability::report(bool reachable)
{
    // Only a change is news.
    if (last == int(reachable))
        return;
    // Starting from -1, the first report is emitted even when it is false.
    last = int(reachable);
    emit changed(reachable);
}
