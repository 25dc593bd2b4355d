// SPDX-License-Identifier: MIT
#include "commands/templates.h"

#include <QRegularExpression>

namespace {
// \d takes any Unicode decimal digit, as key.txt files written for the old
// client may number placeholders with full-width digits.
const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\(\\d+:([^()]+)\\)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}
}

QString unwrapPlaceholders(const QString &text)
{
    QString result = text;
    // The replacement is fixed, so a back-reference is safe here.
    result.replace(placeholderPattern(), QStringLiteral("\\1"));
    return result;
}

QString postText(const QString &tweet)
{
    return unwrapPlaceholders(tweet) + QStringLiteral(" #skirmish");
}

QString rewriteTemplateField(const QString &text, int number, const QString &fieldText)
{
    if (fieldText.isEmpty())
        return text;

    const QRegularExpression pattern(QStringLiteral("(\\(") + QString::number(number)
                                     + QStringLiteral(":)[^()]+(\\))"));
    // Built piece by piece so that what the user typed is never read as a
    // back-reference.
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += match.capturedView(1);
        result += fieldText;
        result += match.capturedView(2);
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}
