// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

class KQOAuthManager;

// What a refusal of the stored pair says of the request's time, judged once,
// when the refusal arrives, and handed on to whatever tells of it: the
// service refused the time stamp (clockSkewRefusal), and by how far its clock
// is ahead of this system's (negative: behind) when the reply carried its time.
struct RefusedTime
{
    bool clockSkew = false;
    std::optional<qint64> serviceAheadSecs;
};
RefusedTime refusedTimeOf(const QString &serviceMessage, const QDateTime &serviceTime, const QDateTime &now);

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

    // A request ("own posts", "stream") signed with the stored pair was
    // refused (refusesStoredToken): writes the debug line and returns the
    // notification for the window to show, unless this refusal has been
    // reported already. serviceMessage is the service's message
    // (serviceErrorMessage), time what it says of the request's time
    // (refusedTimeOf). A refused time names streamButtonLabel, the button
    // that opens the stream again.
    std::optional<DesktopNotification> refused(const QString &request, const QString &serviceMessage,
                                               const RefusedTime &time, const QString &streamButtonLabel);

    // A request signed with the stored pair was accepted, or a new pair stored:
    // the refusal is over and the next is news again. Returns the kinds told of
    // it ("Authorize again" or "Check the system clock"), whose bubbles are to
    // be withdrawn.
    QList<NotificationKind> accepted();

    bool reported() const
    {
        return told.told(NotificationKind::AuthorizeAgain) || told.told(NotificationKind::CheckClock);
    }

private:
    explicit StoredTokenRefusal(KQOAuthManager *manager);
    NoticeLedger told;
};

// An "Authorize again" notification with the steps of a new authorization in
// the window, its buttons named as the window shows them; any other
// notification as it is.
std::optional<DesktopNotification> withAuthorizeSteps(std::optional<DesktopNotification> notice,
                                                      const QString &authorizeButton, const QString &pinButton);
