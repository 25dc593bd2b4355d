// SPDX-License-Identifier: MIT
#include "oauth/kqoauthrequest.h"

#include <QDebug>
#include <QLoggingCategory>

namespace {
// The OAuth library's lines have a category of their own below the client's
// "skirmish", so that the library needs nothing of the client; a rule for
// "skirmish*" covers both.
Q_LOGGING_CATEGORY(lcOAuth, "skirmish.oauth")
} // namespace

KQOAuthRequest::KQOAuthRequest(QObject *parent) : QObject(parent) {}

void KQOAuthRequest::initRequest(RequestType requestType, const QUrl &requestEndpoint)
{
    type = requestType;
    endpoint = requestEndpoint;
    method = GET;
    consumer.clear();
    consumerSecret.clear();
    token.clear();
    tokenSecret.clear();
    verifier.clear();
    additional.clear();
    fixedNonce.clear();
    fixedTimestamp.clear();
    timeoutMs = 0;
}

void KQOAuthRequest::setTimeout(int timeoutMilliseconds)
{
    timeoutMs = qMax(0, timeoutMilliseconds);
}

int KQOAuthRequest::timeout() const
{
    return timeoutMs;
}

KQOAuthRequest::RequestType KQOAuthRequest::requestType() const
{
    return type;
}

QUrl KQOAuthRequest::requestEndpoint() const
{
    return endpoint;
}

void KQOAuthRequest::setHttpMethod(RequestHttpMethod httpMethod)
{
    method = httpMethod;
}

KQOAuthRequest::RequestHttpMethod KQOAuthRequest::httpMethod() const
{
    return method;
}

void KQOAuthRequest::setConsumerKey(const QString &consumerKey)
{
    consumer = consumerKey;
}

void KQOAuthRequest::setConsumerSecretKey(const QString &consumerSecretKey)
{
    consumerSecret = consumerSecretKey;
}

void KQOAuthRequest::setToken(const QString &value)
{
    token = value;
}

void KQOAuthRequest::setTokenSecret(const QString &value)
{
    tokenSecret = value;
}

void KQOAuthRequest::setVerifier(const QString &value)
{
    verifier = value;
}

QString KQOAuthRequest::consumerKey() const
{
    return consumer;
}

QString KQOAuthRequest::consumerSecretKey() const
{
    return consumerSecret;
}

void KQOAuthRequest::setAdditionalParameters(const QMultiMap<QString, QString> &parameters)
{
    additional = parameters;
}

QMultiMap<QString, QString> KQOAuthRequest::additionalParameters() const
{
    return additional;
}

void KQOAuthRequest::setEnableDebugOutput(bool enabled)
{
    debugOutput = enabled;
}

void KQOAuthRequest::setNonceAndTimestamp(const QString &nonce, const QString &timestamp)
{
    fixedNonce = nonce;
    fixedTimestamp = timestamp;
}

bool KQOAuthRequest::isValid() const
{
    const QString scheme = endpoint.scheme().toLower();
    if (!endpoint.isValid() || endpoint.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (consumer.isEmpty() || consumerSecret.isEmpty())
        return false;
    // Section 2.3: the exchange needs the temporary token. An authorized
    // request goes out even with an empty token: the service then answers it.
    if (type == AccessToken && token.isEmpty())
        return false;
    return true;
}

QByteArray KQOAuthRequest::httpMethodName() const
{
    return method == POST ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
}

oauth1::ParameterList KQOAuthRequest::messageParameters() const
{
    // A GET carries the additional parameters as its whole query; a POST keeps
    // the endpoint's query in its URL and carries them as the form body.
    // Section 3.4.1.3.1 signs both.
    oauth1::ParameterList parameters;
    if (method == POST)
        parameters = oauth1::queryParameters(endpoint);
    for (auto it = additional.cbegin(); it != additional.cend(); ++it)
        parameters.append(qMakePair(it.key(), it.value()));
    return parameters;
}

oauth1::ParameterList KQOAuthRequest::protocolParameters(const QString &nonce, const QString &timestamp) const
{
    // Section 3.1, in the order of the Authorization header items.
    oauth1::ParameterList parameters;
    parameters.append(qMakePair(QStringLiteral("oauth_consumer_key"), consumer));
    if (type == TemporaryCredentials)
        parameters.append(qMakePair(QStringLiteral("oauth_callback"), QStringLiteral("oob"))); // section 2.1
    else
        parameters.append(qMakePair(QStringLiteral("oauth_token"), token));
    if (type == AccessToken)
        parameters.append(qMakePair(QStringLiteral("oauth_verifier"), verifier)); // section 2.3
    parameters.append(qMakePair(QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")));
    parameters.append(qMakePair(QStringLiteral("oauth_timestamp"), timestamp));
    parameters.append(qMakePair(QStringLiteral("oauth_nonce"), nonce));
    parameters.append(qMakePair(QStringLiteral("oauth_version"), QStringLiteral("1.0")));
    return parameters;
}

QList<QByteArray> KQOAuthRequest::requestParameters()
{
    const QString nonce = fixedNonce.isEmpty() ? oauth1::generateNonce() : fixedNonce;
    const QString timestamp = fixedTimestamp.isEmpty() ? oauth1::currentTimestamp() : fixedTimestamp;
    const oauth1::ParameterList protocol = protocolParameters(nonce, timestamp);
    const oauth1::ParameterList signedParameters = messageParameters() + protocol;

    // Only the base string, which holds no secret, may be shown.
    if (debugOutput)
        qCDebug(lcOAuth) << "Signature base string:"
                         << oauth1::signatureBaseString(httpMethodName(), endpoint, signedParameters);

    const QByteArray signature =
        oauth1::hmacSha1Signature(httpMethodName(), endpoint, signedParameters, consumerSecret, tokenSecret);

    // Section 3.5.1: one header item per protocol parameter, signature last.
    QList<QByteArray> items;
    for (const oauth1::Parameter &parameter : protocol)
        items.append(oauth1::headerItem(parameter.first, parameter.second));
    items.append(oauth1::headerItem(QStringLiteral("oauth_signature"), QString::fromLatin1(signature)));
    return items;
}

QByteArray KQOAuthRequest::requestBody() const
{
    oauth1::ParameterList parameters;
    for (auto it = additional.cbegin(); it != additional.cend(); ++it)
        parameters.append(qMakePair(it.key(), it.value()));
    return oauth1::formEncode(parameters);
}

QUrl KQOAuthRequest::requestUrl() const
{
    // The query is rebuilt from the same decoded parameters that are signed,
    // encoded as section 3.6 says, so the service decodes what was signed.
    const oauth1::ParameterList query = method == POST ? oauth1::queryParameters(endpoint) : messageParameters();
    QUrl url = endpoint.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(oauth1::formEncode(query)), QUrl::StrictMode);
    return url;
}
