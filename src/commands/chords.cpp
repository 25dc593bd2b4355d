// SPDX-License-Identifier: MIT
#include "commands/chords.h"

#include <QByteArray>
#include <QChar>
#include <QRegularExpression>

QString chordCharacter(const QString &eventText)
{
    // toInt fails (and gives 0) past the signed 32-bit range.
    const int code = eventText.toLatin1().toHex().toInt(nullptr, 16);
    if (code <= 31)
        return QString(QChar(code + 64));
    return eventText;
}

QString ChordResolution::message() const
{
    switch (outcome) {
    case Ambiguous:
        return QStringLiteral("There are too many candities.");
    case NoMatch:
        return QStringLiteral("There is not such a short cut key.");
    case Exact:
        break;
    }
    return QString();
}

ChordResolution resolveChord(const QStringList &keyNames, const QString &pressedKeys)
{
    const QStringList candidates = keyNames.filter(pressedKeys, Qt::CaseInsensitive);
    if (candidates.isEmpty())
        return {ChordResolution::NoMatch};
    for (const QString &candidate : candidates) {
        if (candidate == pressedKeys)
            return {ChordResolution::Exact};
    }
    return {ChordResolution::Ambiguous};
}

bool chordTextGoesToComposer(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\(\\d.*\\)"),
                                            QRegularExpression::DotMatchesEverythingOption
                                                | QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text).hasMatch();
}
