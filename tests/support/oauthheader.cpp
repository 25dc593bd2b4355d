// SPDX-License-Identifier: MIT
#include "support/oauthheader.h"

#include <QRegularExpression>

// Takes an OAuth Authorization header apart: parseAuthorizationHeader cuts it at the commas and
// passes each trimmed piece through splitHeaderItem, which matches its strict form before
// decoding.
bool splitHeaderItem(const QByteArray &item, QString *name, QString *value)
{
    static const QRegularExpression form(QStringLiteral("^([a-z_]+)=\"((?:[A-Za-z0-9._~-]|%[0-9A-F]{2})*)\"$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(item));
    if (!match.hasMatch())
        return false;
    *name = match.captured(1);
    *value = QString::fromUtf8(QByteArray::fromPercentEncoding(match.captured(2).toLatin1()));
    return true;
}

bool parseAuthorizationHeader(const QByteArray &header, oauth1::ParameterList *items)
{
    if (!header.startsWith("OAuth "))
        return false;
    // A comma inside a value has to arrive as %2C, so cutting here splits no value. Items before a
    // bad one stay in the list.
    for (const QByteArray &item : header.mid(6).split(',')) {
        QString name, value;
        if (!splitHeaderItem(item.trimmed(), &name, &value))
            return false;
        items->append(qMakePair(name, value));
    }
    return true;
}
