// SPDX-License-Identifier: MIT
#include "support/virtualdisplay.h"

#include <QTest>

QString startVirtualDisplay(QProcess &xvfb)
{
    // Xvfb writes the number of a free display on the given descriptor.
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.start(QStringLiteral("/usr/bin/Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
    if (!xvfb.waitForStarted(10000))
        return QString();
    if (!QTest::qWaitFor([&] { return xvfb.canReadLine(); }, 30000))
        return QString();
    return QLatin1Char(':') + QString::fromLatin1(xvfb.readLine()).trimmed();
}
