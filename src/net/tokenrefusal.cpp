// SPDX-License-Identifier: MIT
#include "net/tokenrefusal.h"

#include "base/childobject.h"
#include "base/logging.h"
#include "net/requestoutcome.h"
#include "oauth/kqoauthmanager.h"

#include <QCoreApplication>
#include <QDebug>

namespace {
// How far off the clock is: English on the debug output, translated in the
// notification.
const char *const offByUnknown = QT_TRANSLATE_NOOP("Notification", "check the system clock");
// The choice of text carries the sign, so %1 takes the seconds without one.
const char *const offByAhead =
    QT_TRANSLATE_NOOP("Notification", "the service's clock is %1 s ahead of this system's; set the system clock right");
const char *const offByBehind =
    QT_TRANSLATE_NOOP("Notification", "the service's clock is %1 s behind this system's; set the system clock right");

// The requests by the names the debug output gives them.
const char *const requestNames[] = {QT_TRANSLATE_NOOP("Notification", "own posts"),
                                    QT_TRANSLATE_NOOP("Notification", "stream")};

// Translates the request's name for the notification; the debug lines print the name untranslated.
// A name that is not in the table is returned unchanged.
QString shownRequestName(const QString &request)
{
    for (const char *name : requestNames)
        if (request == QLatin1String(name))
            return QCoreApplication::translate("Notification", name);
    return request;
}
} // namespace

RefusedTime refusedTimeOf(const QString &serviceMessage, const QDateTime &serviceTime, const QDateTime &now)
{
    RefusedTime time;
    time.clockSkew = clockSkewRefusal(serviceMessage, serviceTime, now);
    // Without a valid service time the difference stays empty, which keeps "unknown" apart from a
    // difference of 0. A service at 12:00:30 against a local 12:00:00 gives 30, one at 11:59:50
    // gives -10.
    if (serviceTime.isValid())
        time.serviceAheadSecs = now.secsTo(serviceTime);
    return time;
}

StoredTokenRefusal *StoredTokenRefusal::of(KQOAuthManager *manager)
{
    return findOrMakeChild<StoredTokenRefusal>(manager, "storedTokenRefusal",
                                               [manager] { return new StoredTokenRefusal(manager); });
}

StoredTokenRefusal::StoredTokenRefusal(KQOAuthManager *manager) : QObject(manager) {}

std::optional<DesktopNotification> StoredTokenRefusal::refused(const QString &request, const QString &serviceMessage,
                                                               const RefusedTime &time,
                                                               const QString &streamButtonLabel)
{
    // One refusal is told once, as whichever kind it met first.
    if (reported())
        return std::nullopt;

    if (time.clockSkew) {
        // The 0 is never shown as a difference: the next two lines test the optional itself before
        // they use the number.
        const qint64 skew = time.serviceAheadSecs.value_or(0);
        // A known difference of exactly 0 takes the "ahead" text.
        const char *offBy = !time.serviceAheadSecs ? offByUnknown : skew >= 0 ? offByAhead : offByBehind;
        // The text for an unknown difference has no %1, and arg() on it would only draw a warning
        // from Qt. A skew of -90 picks the "behind" text and fills in 90.
        const auto withSkew = [&](const QString &text) { return time.serviceAheadSecs ? text.arg(qAbs(skew)) : text; };
        qCDebug(lcSkirmish) << "Request time refused by the service:" << request << 401 << LoggedText{serviceMessage}
                            << "-" << qUtf8Printable(withSkew(QString::fromUtf8(offBy)));
        // From here on reported() is true, so later refusals return at the top until accepted()
        // ends this one.
        told.tell(NotificationKind::CheckClock);
        // All four values go into one arg() call, so a "%3" in the service's message stays as it
        // is instead of swallowing the next value.
        return DesktopNotification{
            NotificationKind::CheckClock, notificationSummary(NotificationKind::CheckClock),
            QCoreApplication::translate("Notification",
                                        "The service refused the time of the %1 request (%2): %3. The stream waits "
                                        "for %4 once the clock is right.")
                .arg(shownRequestName(request), serviceMessage,
                     withSkew(QCoreApplication::translate("Notification", offBy)), streamButtonLabel),
            0};
    }
    // Any refusal not judged a clock skew ends up here, even when the reply carried a time; the
    // difference is then left out of both texts.
    qCDebug(lcSkirmish) << "Stored access token refused by the service:" << request << 401 << LoggedText{serviceMessage}
                        << "- authorize again";
    told.tell(NotificationKind::AuthorizeAgain);
    // The body names only the request and the service's message; withAuthorizeSteps() adds what to
    // press, since the button labels are not known here.
    return DesktopNotification{
        NotificationKind::AuthorizeAgain, notificationSummary(NotificationKind::AuthorizeAgain),
        QCoreApplication::translate("Notification", "The service refused the stored access token (%1: %2).")
            .arg(shownRequestName(request), serviceMessage),
        0};
}

QList<NotificationKind> StoredTokenRefusal::accepted()
{
    QList<NotificationKind> ended;
    // Both kinds are tried, as the caller does not say which was told. At most one is returned,
    // because refused() tells nothing new while either stands.
    for (const NotificationKind kind : {NotificationKind::AuthorizeAgain, NotificationKind::CheckClock})
        if (told.end(kind))
            ended.append(kind);
    return ended;
}

std::optional<DesktopNotification> withAuthorizeSteps(std::optional<DesktopNotification> notice,
                                                      const QString &authorizeButton, const QString &pinButton)
{
    // An empty notice is tested first and passes through, so the result of refused() can be handed
    // in directly.
    if (notice && notice->kind == NotificationKind::AuthorizeAgain)
        notice->body += QLatin1Char('\n')
            + QCoreApplication::translate("Notification",
                                          "In the window, press %1, allow access on the page that opens, type the "
                                          "PIN shown there into the PIN field and press %2.")
                  .arg(authorizeButton, pinButton);
    return notice;
}
