#include "app/settingsfiles.h"

#include <QFile>

QString ownerOnlySettingsPath(const QString &path)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path);
    if (!file.exists()) {
        // Created empty with the owner-only mode from the start: no moment at
        // which a secret could stand in a file that others may read.
        if (file.open(QIODevice::WriteOnly, ownerOnly))
            file.close();
    } else {
        file.setPermissions(ownerOnly);
    }
    return path;
}

quint16 proxyPortFromText(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? static_cast<quint16>(value) : 0;
}

QNetworkProxy effectiveProxy(const QNetworkProxy &panel)
{
    if (panel.hostName().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, panel.hostName(), panel.port(), panel.user(),
                         panel.password());
}
