// SPDX-License-Identifier: MIT
#include "commands/commandtext.h"

#include <QSettings>
#include <QVariant>

namespace {
constexpr qsizetype labelTextLength = 7;
}

QString commandButtonLabel(const QString &key, const QString &text)
{
    if (text.size() > labelTextLength)
        return key + QLatin1Char(':') + text.left(labelTextLength) + QLatin1String("...");
    return key + QLatin1Char(':') + text;
}

QList<CommandEntry> readCommandEntries(QSettings &settings)
{
    QList<CommandEntry> entries;
    const QStringList keys = settings.childKeys();
    entries.reserve(keys.size());
    for (const QString &key : keys) {
        const QVariant value = settings.value(key, QVariant());
        entries.append({key, value.toString(), value.userType() == QMetaType::QStringList});
    }
    return entries;
}
