// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QMultiMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include "oauth/oauth1signing.h"

// One OAuth 1.0a request (RFC 5849): its endpoint, method, credentials and the
// additional parameters that are both signed and sent (query for GET, form body
// for POST). The request is signed when requestParameters() is asked for.
class KQOAuthRequest : public QObject
{
    Q_OBJECT

public:
    enum RequestType {
        TemporaryCredentials = 0, // RFC 5849 section 2.1, sent with oauth_callback=oob
        AccessToken = 1,          // RFC 5849 section 2.3
        AuthorizedRequest = 2     // RFC 5849 section 3, signed with the token pair
    };
    Q_ENUM(RequestType)

    enum RequestHttpMethod { GET = 0, POST = 1 };
    Q_ENUM(RequestHttpMethod)

    explicit KQOAuthRequest(QObject *parent = nullptr);

    // Starts the request afresh: every credential and parameter is cleared.
    void initRequest(RequestType type, const QUrl &requestEndpoint);
    RequestType requestType() const;
    QUrl requestEndpoint() const;

    void setHttpMethod(RequestHttpMethod method);
    RequestHttpMethod httpMethod() const;

    void setConsumerKey(const QString &consumerKey);
    void setConsumerSecretKey(const QString &consumerSecretKey);
    void setToken(const QString &token);
    void setTokenSecret(const QString &tokenSecret);
    void setVerifier(const QString &verifier);
    QString consumerKey() const;
    QString consumerSecretKey() const;

    void setAdditionalParameters(const QMultiMap<QString, QString> &parameters);
    QMultiMap<QString, QString> additionalParameters() const;

    // The signed protocol parameters, each an Authorization-header item
    // name="percent-encoded value" (RFC 5849 section 3.5.1), in this order:
    // oauth_consumer_key, oauth_callback ("oob", temporary credentials only),
    // oauth_token (access token and authorized requests), oauth_verifier
    // (access token only), oauth_signature_method, oauth_timestamp,
    // oauth_nonce, oauth_version, oauth_signature.
    // Every call signs afresh with a new nonce and timestamp.
    QList<QByteArray> requestParameters();

    // The form body of a POST: the additional parameters, percent-encoded
    // (RFC 5849 section 3.6) as name=value pairs joined by "&".
    QByteArray requestBody() const;

    // The endpoint with the additional parameters as its query (for a GET).
    QUrl requestUrl() const;

    // The transfer timeout of the request in milliseconds: the request fails
    // when nothing is sent or received for that long. 0: none.
    void setTimeout(int timeoutMilliseconds);
    int timeout() const;

    void setEnableDebugOutput(bool enabled);
    bool isValid() const;

    // Fixes the nonce and timestamp of the next signatures (published test
    // vectors need them); empty values restore fresh ones per signature.
    void setNonceAndTimestamp(const QString &nonce, const QString &timestamp);

private:
    // The parameters that travel in the query (GET) or in the URL and form
    // body (POST); the signature covers exactly these and the protocol ones.
    oauth1::ParameterList messageParameters() const;
    // The protocol parameters without oauth_signature, in header order.
    oauth1::ParameterList protocolParameters(const QString &nonce, const QString &timestamp) const;
    QByteArray httpMethodName() const;

    RequestType type = TemporaryCredentials;
    RequestHttpMethod method = GET;
    QUrl endpoint;
    QString consumer;
    QString consumerSecret;
    QString token;
    QString tokenSecret;
    QString verifier;
    QMultiMap<QString, QString> additional;
    QString fixedNonce;
    QString fixedTimestamp;
    bool debugOutput = false;
    int timeoutMs = 0;
};
