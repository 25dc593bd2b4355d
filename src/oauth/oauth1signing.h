// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The pure pieces of OAuth 1.0a (RFC 5849) that KQOAuthRequest is built from:
// percent-encoding, the signature base string, HMAC-SHA1, Authorization header
// items, nonce and timestamp. Nothing here touches the network.
namespace oauth1 {

// One request parameter, decoded (plain text, not percent-encoded).
using Parameter = QPair<QString, QString>;
using ParameterList = QList<Parameter>;

// RFC 5849 section 3.6: UTF-8, then every byte other than ALPHA, DIGIT, "-",
// ".", "_" and "~" becomes "%" and two uppercase hexadecimal digits.
QByteArray percentEncode(const QString &text);

// Decodes an application/x-www-form-urlencoded text (a URL query, a form
// body, a token reply): pairs split on "&", name and value on the first "=",
// "+" read as a space, percent-escapes as UTF-8 (RFC 5849 section 3.4.1.3.1).
// A pair without "=" has an empty value; empty pairs are skipped.
ParameterList parseFormEncoded(const QByteArray &encoded);

// The query items of a URL, decoded as parseFormEncoded does.
ParameterList queryParameters(const QUrl &url);

// name=value pairs, both percent-encoded (section 3.6), joined by "&" in list
// order: the form body of a POST and the query of a GET.
QByteArray formEncode(const ParameterList &parameters);

// RFC 5849 section 3.4.1.2: lowercase scheme and host, the port only when it
// is not the scheme's default, the path ("/" when empty); no query, no fragment.
QByteArray baseStringUri(const QUrl &url);

// RFC 5849 section 3.4.1.3.2: names and values encoded, sorted by name and
// then by value (byte order of the encoded forms), joined as name=value by "&".
QByteArray normalizedParameters(const ParameterList &parameters);

// RFC 5849 section 3.4.1.1: METHOD "&" encoded base string URI "&" encoded
// normalized parameters. `parameters` holds every signed parameter (URL query,
// form body, protocol parameters without oauth_signature); the query of `url`
// itself is not read, so what is signed is exactly what the caller passes.
QByteArray signatureBaseString(const QByteArray &httpMethod, const QUrl &url, const ParameterList &parameters);

// RFC 5849 section 3.4.2: the base64 HMAC-SHA1 of the base string above,
// keyed by the encoded consumer secret "&" the encoded token secret. Computed
// by QOAuth1Signature (Qt NetworkAuth).
QByteArray hmacSha1Signature(const QByteArray &httpMethod, const QUrl &url, const ParameterList &parameters,
                             const QString &consumerSecret, const QString &tokenSecret);

// RFC 5849 section 3.5.1: one Authorization header item, name="encoded value".
QByteArray headerItem(const QString &name, const QString &value);

// The Authorization header value: "OAuth " and the items joined by ", " (no
// realm). An empty list gives an empty value.
QByteArray authorizationHeader(const QList<QByteArray> &items);

// RFC 5849 section 3.3: a fresh random nonce of letters and digits (the
// service accepts 20 to 30 of them), and the current time in seconds since
// the epoch.
QString generateNonce();
QString currentTimestamp();

constexpr int NonceLength = 26;

} // namespace oauth1
