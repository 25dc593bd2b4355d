// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class KQOAuthManager;
class QNetworkReply;

// The service refused the stored access token pair: HTTP 401 on a request
// signed with it (the own posts, the stream). The user hears of it once per
// refusal, whichever request meets it and however often: after one report,
// further refusals stay quiet until a request signed with the pair is accepted
// again or a new pair is stored. A refusal of the request's time stamp (the
// system clock is off) is reported as such.
class StoredTokenRefusal : public QObject
{
    Q_OBJECT

public:
    // The one record for the client whose requests go through this manager
    // (a child of the manager, made on first use: base/childobject.h).
    static StoredTokenRefusal *of(KQOAuthManager *manager);

    // A request ("own posts", "stream") signed with the stored pair got 401:
    // writes the debug line and sends the desktop notification, unless this
    // refusal has been reported already. True when it reported.
    bool refused(const QString &request, const QString &serviceMessage, const QDateTime &serviceTime);
    // The same, from the refused reply and its body.
    bool refused(const QString &request, QNetworkReply *reply, const QByteArray &body);

    // A request signed with the stored pair was accepted, or a new pair stored:
    // the next refusal is news again.
    void accepted();

    bool reported() const { return reportedRefusal; }

private:
    explicit StoredTokenRefusal(KQOAuthManager *manager);
    bool reportedRefusal = false;
};
