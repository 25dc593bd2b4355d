// SPDX-License-Identifier: MIT
#pragma once

#include "base/notificationpolicy.h"

#include <QObject>
#include <QStringList>

#include <optional>

// The TLS faults the user has been told of. Each distinct fault is told once:
// a stream that meets it again at every reconnect must not flood the desktop.
class TlsFaultNotices : public QObject
{
    Q_OBJECT

public:
    // The one record for the requests of this network access manager.
    static TlsFaultNotices *of(QObject *network);

    // At most this many faults are remembered; the oldest is forgotten first.
    static constexpr int remembered = NoticeLedger::remembered;

    // The notification when this fault is news; nothing when the user has
    // been told of it already, or there is no fault.
    std::optional<DesktopNotification> notice(const QString &host, const QStringList &errorDescriptions);

    explicit TlsFaultNotices(QObject *parent = nullptr);

private:
    NoticeLedger told;
};
