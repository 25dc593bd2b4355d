/*
 * Masks secrets pair by pair, leaving the other pairs and their order unchanged.
 */
#include "auth/tokenreply.h"

#include <QList>

QByteArray withoutTokenSecrets(const QByteArray &reply)
{
    static const QByteArray secretKey = QByteArrayLiteral("oauth_token_secret");
    QList<QByteArray> pairs = reply.split('&');
    for (QByteArray &pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        // A pair without '=' is all key; trimming lets " oauth_token_secret" match too.
        const QByteArray key = (equals < 0 ? pair : pair.left(equals)).trimmed();
        if (key == secretKey)
            pair = secretKey + QByteArrayLiteral("=<hidden>");
    }
    return pairs.join('&');
}
