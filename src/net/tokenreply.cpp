// SPDX-License-Identifier: MIT
#include "net/tokenreply.h"

#include <QList>

namespace {

bool namesASecret(QByteArray name)
{
    // Decoded until nothing changes: a name encoded twice still names the secret.
    for (int round = 0; round < 8; ++round) {
        // "+" is replaced before decoding, so a "%2B" turns into a plus in this round and into a
        // blank in the next. "%2573ecret" becomes "%73ecret", then "secret".
        QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray(name).replace('+', ' '));
        if (decoded == name)
            break;
        name = decoded;
    }
    return name.toLower().contains("secret");
}

} // namespace

QByteArray withoutTokenSecrets(const QByteArray &reply)
{
    QList<QByteArray> pairs = reply.split('&');
    for (QByteArray &pair : pairs) {
        // The first "=" ends the name, so a value holding more of them is hidden whole.
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        if (namesASecret(name))
            pair = name + QByteArrayLiteral("=<hidden>");
    }
    return pairs.join('&');
}
