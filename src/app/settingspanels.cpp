// SPDX-License-Identifier: MIT
#include "app/settingspanels.h"

// Turns stored or typed settings into values the window and its requests can use, each function
// working from its arguments alone.
QSize restoredWindowSize(const QSize &stored, const QSize &smallest, const QSize &available)
{
    return QSize(qMax(smallest.width(), qMin(available.width(), stored.width())),
                 qMax(smallest.height(), qMin(available.height(), stored.height())));
}

quint16 proxyPortFromText(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // The cast keeps the low 16 bits: "70000" gives 70000 - 65536 = 4464.
    return ok ? static_cast<quint16>(value) : 0;
}

QNetworkProxy effectiveProxy(const QNetworkProxy &panel)
{
    if (panel.hostName().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, panel.hostName(), panel.port(), panel.user(), panel.password());
}
