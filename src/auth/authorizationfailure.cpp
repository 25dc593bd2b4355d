// SPDX-License-Identifier: MIT
#include "auth/authorizationfailure.h"

#include <QCoreApplication>

namespace {

// The context must stay the one given to QT_TRANSLATE_NOOP below. The lookup happens at run time,
// so a text passed here has to be marked where it is written, or the translation tools do not
// collect it.
QString translated(const char *text)
{
    return QCoreApplication::translate("Notification", text);
}

} // namespace

// Only a refusal depends on step: an access token step blames the PIN, a request token step the
// consumer key. The other failures share one notice.
std::optional<DesktopNotification> authorizationFailureNotice(TokenStep step, const RequestOutcome &outcome,
                                                              const QString &authorizeLabel)
{
    switch (outcome.kind) {
    case RequestOutcome::Accepted:
        return std::nullopt;
    case RequestOutcome::Refused: {
        // The texts are only marked here and translated once one is chosen. Both use %1 for the
        // outcome and %2 for the button, so one arg() call serves either.
        const char *body = step == TokenStep::AccessToken
            ? QT_TRANSLATE_NOOP("Notification",
                                "The service refused the PIN (%1): it is wrong or has expired. "
                                "Press %2 and type the new PIN.")
            : QT_TRANSLATE_NOOP("Notification",
                                "The service refused to start the authorization (%1): it does not "
                                "accept this client's consumer key. Check the consumer key and "
                                "press %2 again.");
        // The two-argument arg() fills both places in one pass: a "%2" inside the outcome's
        // description stays as it is, where chained calls would replace it with the label.
        return DesktopNotification{NotificationKind::AuthorizationRefused,
                                   notificationSummary(NotificationKind::AuthorizationRefused),
                                   translated(body).arg(outcome.describe(), authorizeLabel), 0};
    }
    // A redirect counts as unreachable, since it says nothing about the PIN or the key.
    case RequestOutcome::Redirected:
    case RequestOutcome::TimedOut:
    case RequestOutcome::TooLarge: // no usable answer came back either
    case RequestOutcome::NetworkError:
        break;
    }
    return DesktopNotification{
        NotificationKind::AuthorizationUnreachable, notificationSummary(NotificationKind::AuthorizationUnreachable),
        QCoreApplication::translate("Notification",
                                    "The service could not be reached during the authorization (%1); "
                                    "nothing was authorized. Check the network, then press %2 again.")
            .arg(outcome.describe(), authorizeLabel),
        0};
}

DesktopNotification pinWithoutAuthorizationNotice(const QString &authorizeLabel)
{
    return DesktopNotification{NotificationKind::PinNotUsed, notificationSummary(NotificationKind::PinNotUsed),
                               QCoreApplication::translate("Notification",
                                                           "No authorization is under way, so the PIN was not sent. "
                                                           "Press %1, then type the PIN of the page that opens.")
                                   .arg(authorizeLabel),
                               0};
}

DesktopNotification openPageByHandNotice(const QUrl &page)
{
    // FullyEncoded keeps a space as %20, so the address can be copied whole. A further arg() after
    // this one would take that %20 for a place marker.
    return DesktopNotification{
        NotificationKind::OpenPageByHand, notificationSummary(NotificationKind::OpenPageByHand),
        QCoreApplication::translate("Notification",
                                    "No browser opened the authorization page. Open this address yourself and type "
                                    "the PIN it shows:\n%1")
            .arg(page.toString(QUrl::FullyEncoded)),
        0};
}
