// SPDX-License-Identifier: MIT
#include "oauth/oauth1signing.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QMultiMap>
#include <QRandomGenerator>
#include <QVariant>
#include <QtNetworkAuth/qoauth1signature.h>

#include <algorithm>

namespace oauth1 {

namespace {

// application/x-www-form-urlencoded decoding of one name or value.
QString formDecode(QByteArray encoded)
{
    encoded.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

using EncodedPair = QPair<QByteArray, QByteArray>;

// RFC 5849 section 3.4.1.3.2: encode, then sort by name and value bytes.
QList<EncodedPair> sortedEncoded(const ParameterList &parameters)
{
    QList<EncodedPair> encoded;
    encoded.reserve(parameters.size());
    for (const Parameter &parameter : parameters)
        encoded.append(qMakePair(percentEncode(parameter.first), percentEncode(parameter.second)));
    std::sort(encoded.begin(), encoded.end());
    return encoded;
}

QOAuth1Signature::HttpRequestMethod signatureMethod(const QByteArray &httpMethod)
{
    if (httpMethod == "GET")
        return QOAuth1Signature::HttpRequestMethod::Get;
    if (httpMethod == "POST")
        return QOAuth1Signature::HttpRequestMethod::Post;
    if (httpMethod == "PUT")
        return QOAuth1Signature::HttpRequestMethod::Put;
    if (httpMethod == "DELETE")
        return QOAuth1Signature::HttpRequestMethod::Delete;
    if (httpMethod == "HEAD")
        return QOAuth1Signature::HttpRequestMethod::Head;
    return QOAuth1Signature::HttpRequestMethod::Custom;
}

// QOAuth1Signature percent-encodes the names and values of its QMultiMap in
// the map's own order (names compared as QString) and the URL as
// url.toString(QUrl::RemoveQuery) decodes it; query items of the URL it would
// read with "+" taken as a space, so none are given to it. Fills its input and
// returns true only when that gives exactly the base string of section 3.4.1:
// not for repeated names (their values would come in insertion order, with a
// warning on the debug output), nor for names whose QString order differs
// from the order of their encoded bytes, nor for a path it would decode.
bool qtSignerInput(const QList<EncodedPair> &sorted, const ParameterList &parameters, const QByteArray &baseUri,
                   QMultiMap<QString, QVariant> *map, QUrl *url)
{
    *url = QUrl::fromEncoded(baseUri, QUrl::StrictMode);
    if (!url->isValid() || url->toString(QUrl::RemoveQuery).toUtf8() != baseUri)
        return false;

    map->clear();
    for (const Parameter &parameter : parameters) {
        if (map->contains(parameter.first))
            return false;
        map->insert(parameter.first, parameter.second);
    }

    int i = 0;
    for (auto it = map->cbegin(); it != map->cend(); ++it, ++i) {
        if (percentEncode(it.key()) != sorted.at(i).first)
            return false;
    }
    return true;
}

} // namespace

QByteArray percentEncode(const QString &text)
{
    // Qt leaves exactly the unreserved characters of section 2.3 of RFC 3986
    // as they are and writes uppercase hexadecimal digits, as section 3.6 asks.
    return text.toUtf8().toPercentEncoding();
}

ParameterList parseFormEncoded(const QByteArray &encoded)
{
    ParameterList parameters;
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        if (equals < 0)
            parameters.append(qMakePair(formDecode(pair), QString()));
        else
            parameters.append(qMakePair(formDecode(pair.left(equals)), formDecode(pair.mid(equals + 1))));
    }
    return parameters;
}

ParameterList queryParameters(const QUrl &url)
{
    if (!url.hasQuery())
        return {};
    return parseFormEncoded(url.query(QUrl::FullyEncoded).toLatin1());
}

QByteArray formEncode(const ParameterList &parameters)
{
    QByteArray encoded;
    for (const Parameter &parameter : parameters) {
        if (!encoded.isEmpty())
            encoded.append('&');
        encoded.append(percentEncode(parameter.first));
        encoded.append('=');
        encoded.append(percentEncode(parameter.second));
    }
    return encoded;
}

QByteArray baseStringUri(const QUrl &url)
{
    QUrl base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    base.setScheme(base.scheme().toLower());
    base.setHost(base.host().toLower());
    const QString scheme = base.scheme();
    if ((scheme == QLatin1String("http") && base.port() == 80)
        || (scheme == QLatin1String("https") && base.port() == 443))
        base.setPort(-1);
    if (base.path().isEmpty())
        base.setPath(QStringLiteral("/"));
    return base.toEncoded();
}

QByteArray normalizedParameters(const ParameterList &parameters)
{
    QByteArray normalized;
    for (const EncodedPair &pair : sortedEncoded(parameters)) {
        if (!normalized.isEmpty())
            normalized.append('&');
        normalized.append(pair.first);
        normalized.append('=');
        normalized.append(pair.second);
    }
    return normalized;
}

QByteArray signatureBaseString(const QByteArray &httpMethod, const QUrl &url, const ParameterList &parameters)
{
    return httpMethod.toUpper() + '&' + percentEncode(QString::fromLatin1(baseStringUri(url))) + '&'
        + percentEncode(QString::fromLatin1(normalizedParameters(parameters)));
}

QByteArray hmacSha1Signature(const QByteArray &httpMethod, const QUrl &url, const ParameterList &parameters,
                             const QString &consumerSecret, const QString &tokenSecret)
{
    const QByteArray method = httpMethod.toUpper();
    const QByteArray baseUri = baseStringUri(url);
    const QList<EncodedPair> sorted = sortedEncoded(parameters);

    QMultiMap<QString, QVariant> map;
    QUrl signerUrl;
    const QOAuth1Signature::HttpRequestMethod qtMethod = signatureMethod(method);
    if (qtSignerInput(sorted, parameters, baseUri, &map, &signerUrl)) {
        QOAuth1Signature signature(signerUrl, consumerSecret, tokenSecret, qtMethod, map);
        if (qtMethod == QOAuth1Signature::HttpRequestMethod::Custom)
            signature.setCustomMethodString(method);
        return signature.hmacSha1().toBase64();
    }

    // Names or a path that QOAuth1Signature would order or decode differently
    // from section 3.4.1: the same HMAC-SHA1 (section 3.4.2) over the exact
    // base string instead.
    QMessageAuthenticationCode code(QCryptographicHash::Sha1);
    code.setKey(percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret));
    code.addData(signatureBaseString(method, url, parameters));
    return code.result().toBase64();
}

QByteArray headerItem(const QString &name, const QString &value)
{
    return percentEncode(name) + "=\"" + percentEncode(value) + '"';
}

QByteArray authorizationHeader(const QList<QByteArray> &items)
{
    QByteArray header;
    for (int i = 0; i < items.size(); ++i) {
        header.append(i == 0 ? QByteArrayLiteral("OAuth ") : QByteArrayLiteral(", "));
        header.append(items.at(i));
    }
    return header;
}

QString generateNonce()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int alphabetSize = sizeof(alphabet) - 1;
    QString nonce;
    nonce.reserve(NonceLength);
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < NonceLength; ++i)
        nonce.append(QLatin1Char(alphabet[random->bounded(alphabetSize)]));
    return nonce;
}

QString currentTimestamp()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

} // namespace oauth1
