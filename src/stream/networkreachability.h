// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// Whether the system can reach the network, as Qt's network information
// backend says where one is present (NetworkManager, ...). Tests report
// changes themselves, as a backend would.
class NetworkReachability : public QObject
{
    Q_OBJECT

public:
    // The process's one source, loading the backend on first use.
    static NetworkReachability *instance();
    // A source of its own: with the backend's reports, or (a test) only with
    // those it is given.
    explicit NetworkReachability(bool withBackend);
    bool hasBackend() const { return backend; }

    // A change of reachability: online, or not.
    void report(bool reachable);

signals:
    void changed(bool reachable);

private:
    bool backend = false;
    int last = -1; // -1 unknown, 0 not reachable, 1 reachable
};
