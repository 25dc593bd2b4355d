#include "net/tokenrefusal.h"

#include "base/childobject.h"
#include "base/desktopnotifier.h"
#include "base/logging.h"
#include "net/requestoutcome.h"
#include "oauth/kqoauthmanager.h"

#include <QDebug>

StoredTokenRefusal *StoredTokenRefusal::of(KQOAuthManager *manager)
{
    return findOrMakeChild<StoredTokenRefusal>(manager, "storedTokenRefusal",
                                               [manager] { return new StoredTokenRefusal(manager); });
}

StoredTokenRefusal::StoredTokenRefusal(KQOAuthManager *manager) : QObject(manager) {}

bool StoredTokenRefusal::refused(const QString &request, const QString &serviceMessage,
                                 const QDateTime &serviceTime)
{
    if (reportedRefusal)
        return false;
    reportedRefusal = true;

    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (clockSkewRefusal(serviceMessage, serviceTime, now)) {
        const qint64 skew = now.secsTo(serviceTime);
        const QString offBy = !serviceTime.isValid()
            ? QStringLiteral("check the system clock")
            : QStringLiteral("the service's clock is %1 s %2 this system's; set the system clock right")
                  .arg(qAbs(skew))
                  .arg(skew >= 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
        qCDebug(lcSkirmish) << "Request time refused by the service:" << request << 401 << LoggedText{serviceMessage} << "-"
                            << qUtf8Printable(offBy);
        notifyDesktop(NotificationKind::CheckClock, QStringLiteral("Check the system clock"),
                      QStringLiteral("The service refused the time of the %1 request (%2): %3.")
                          .arg(request, serviceMessage, offBy));
        return true;
    }
    qCDebug(lcSkirmish) << "Stored access token refused by the service:" << request << 401
                        << LoggedText{serviceMessage} << "- authorize again";
    notifyDesktop(NotificationKind::AuthorizeAgain, QStringLiteral("Authorize again"),
                  QStringLiteral("The service refused the stored access token (%1: %2).")
                      .arg(request, serviceMessage));
    return true;
}

bool StoredTokenRefusal::refused(const QString &request, QNetworkReply *reply, const QByteArray &body)
{
    return refused(request, serviceErrorMessage(body, reply->errorString()), serviceTimeOf(reply));
}

void StoredTokenRefusal::accepted()
{
    reportedRefusal = false;
}
