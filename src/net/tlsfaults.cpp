// SPDX-License-Identifier: MIT
#include "net/tlsfaults.h"

#include "base/childobject.h"

#include <QCoreApplication>

TlsFaultNotices *TlsFaultNotices::of(QObject *network)
{
    return findOrMakeChild<TlsFaultNotices>(network, "tlsFaultNotices",
                                            [network] { return new TlsFaultNotices(network); });
}

TlsFaultNotices::TlsFaultNotices(QObject *parent) : QObject(parent) {}

std::optional<DesktopNotification> TlsFaultNotices::notice(const QString &host, const QStringList &errorDescriptions)
{
    if (errorDescriptions.isEmpty())
        return std::nullopt;
    // The host is part of the text that the ledger compares, so the same errors from a second host
    // are news. Both values go into one arg() call: a "%2" inside the host name is then not taken
    // for a place to fill.
    const QString text = QCoreApplication::translate("Notification", "The connection to %1 is not trusted: %2")
                             .arg(host, errorDescriptions.join(QStringLiteral("; ")));
    // A text the ledger already holds ends here, without a notification.
    if (!told.tell(NotificationKind::TlsError, text))
        return std::nullopt;
    return DesktopNotification{NotificationKind::TlsError, notificationSummary(NotificationKind::TlsError), text, 0};
}
