// SPDX-License-Identifier: MIT
#include "oauth/kqoauthmanager.h"

#include "oauth/kqoauthrequest.h"
#include "oauth/oauth1signing.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace {

constexpr int UnchangedError = -1;

QString &pageOpenerProgram()
{
    static QString program;
    return program;
}

// The program that opens a page on this desktop: empty when QDesktopServices
// is to open it.
QString pageOpenerFor()
{
    const QString &set = pageOpenerProgram();
    if (!set.isNull())
        return set;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
        return QString();
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

// Aborts the reply once nothing has been sent or received for the timeout.
void armTransferTimeout(QNetworkReply *reply, int timeoutMs)
{
    if (timeoutMs <= 0)
        return;
    reply->setProperty(KQOAuthManager::transferTimeoutProperty, timeoutMs);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, reply, [reply]() {
        reply->setProperty(KQOAuthManager::timedOutProperty, true);
        reply->abort();
    });
    auto restart = [timer]() { timer->start(); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

// The manager's error code for a finished reply. A reply cancelled by the
// client itself (an old stream cut off for a new one) is no failure of the
// service and leaves the error state as it was.
int errorOf(const QNetworkReply *reply)
{
    if (KQOAuthManager::bodyCutOf(reply).bytes > 0)
        return KQOAuthManager::ReplyTooLarge;
    if (KQOAuthManager::timedOut(reply))
        return KQOAuthManager::RequestTimedOut;
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return UnchangedError;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        if (status.toInt() == 401)
            return KQOAuthManager::RequestUnauthorized;
        // A redirect is not followed, so it is no answer either.
        if (status.toInt() >= 300 || status.toInt() < 200)
            return KQOAuthManager::RequestError;
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return KQOAuthManager::NoError;
    case QNetworkReply::AuthenticationRequiredError:
        return KQOAuthManager::RequestUnauthorized;
    default:
        return KQOAuthManager::NetworkError;
    }
}

// Section 2.1 and 2.3: a token reply is a form-encoded body holding
// oauth_token and oauth_token_secret.
bool readTokenReply(const QByteArray &body, QString *token, QString *tokenSecret)
{
    bool hasToken = false, hasSecret = false;
    for (const oauth1::Parameter &parameter : oauth1::parseFormEncoded(body.trimmed())) {
        if (parameter.first == QLatin1String("oauth_token") && !hasToken) {
            *token = parameter.second;
            hasToken = true;
        } else if (parameter.first == QLatin1String("oauth_token_secret") && !hasSecret) {
            *tokenSecret = parameter.second;
            hasSecret = true;
        }
    }
    return hasToken && hasSecret && !token->isEmpty();
}

} // namespace

KQOAuthManager::KQOAuthManager(QObject *parent) : QObject(parent) {}

KQOAuthManager::~KQOAuthManager() = default;

void KQOAuthManager::setNetworkManager(QNetworkAccessManager *manager)
{
    if (network == manager)
        return;
    if (network)
        disconnect(network, &QNetworkAccessManager::finished, this, &KQOAuthManager::onRequestReplyReceived);
    network = manager;
    if (network)
        connect(network, &QNetworkAccessManager::finished, this, &KQOAuthManager::onRequestReplyReceived,
                Qt::UniqueConnection);
}

QNetworkAccessManager *KQOAuthManager::networkManager() const
{
    return network;
}

QNetworkReply *KQOAuthManager::executeRequest(KQOAuthRequest *request)
{
    if (!network) {
        error = ManagerError;
        return nullptr;
    }
    if (!request || !request->isValid()) {
        error = RequestValidationError;
        return nullptr;
    }

    if (request->requestType() == KQOAuthRequest::TemporaryCredentials) {
        // The access-token exchange later signs with the same client identity.
        consumerKey = request->consumerKey();
        consumerSecretKey = request->consumerSecretKey();
        exchangeTimeoutMs = request->timeout();
        temporaryToken.clear();
        temporaryTokenSecret.clear();
        verifier.clear();
    }

    // Header, URL and body are all built from the request's one parameter set.
    QNetworkRequest networkRequest(request->requestUrl());
    networkRequest.setRawHeader("Authorization", oauth1::authorizationHeader(request->requestParameters()));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = nullptr;
    if (request->httpMethod() == KQOAuthRequest::POST) {
        // Section 3.4.1.3.1: the body is signed only as a form-encoded body.
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = network->post(networkRequest, request->requestBody());
    } else {
        reply = network->get(networkRequest);
    }

    armTransferTimeout(reply, request->timeout());
    readBodyWithinCeiling(reply);
    track(reply);
    pendingRequestTypes.insert(reply, request->requestType());
    error = NoError;
    return reply;
}

void KQOAuthManager::readBodyWithinCeiling(QNetworkReply *reply)
{
    // Qt's HTTP layer passes a reply's bytes on while its read buffer has
    // room, and within one block of that limit it may stop and wait for them
    // to be read: a body that ends there, closed by the server without a
    // Content-Length, would then never finish. So the body is taken as it
    // comes and the buffer never fills; memory holds at most the ceiling, one
    // byte and Qt's buffer.
    constexpr qint64 readBufferBytes = 64 * 1024;
    reply->setReadBufferSize(readBufferBytes);
    bodiesRead.insert(reply, QByteArray());
    auto take = [this, reply] {
        const auto taken = bodiesRead.find(reply);
        if (taken == bodiesRead.end() || bodyCutOf(reply).bytes > 0 || !reply->isOpen())
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 announced = length.isValid() ? length.toLongLong() : -1;
        QByteArray &body = taken.value();
        if (announced <= maxReplyBodyBytes)
            body += reply->read(maxReplyBodyBytes + 1 - body.size());
        const qint64 delivered = body.size();
        if (announced <= maxReplyBodyBytes && delivered <= maxReplyBodyBytes)
            return;
        // Cut off as soon as the body is known to pass the ceiling: from its
        // Content-Length, or once one byte more than the ceiling has come.
        reply->setProperty(bodyCutBytesProperty, announced > maxReplyBodyBytes ? announced : delivered);
        reply->setProperty(bodyCutAnnouncedProperty, announced > maxReplyBodyBytes);
        body.clear();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, take);
    connect(reply, &QNetworkReply::readyRead, this, take);
}

bool KQOAuthManager::timedOut(const QNetworkReply *reply)
{
    return reply && reply->property(timedOutProperty).toBool();
}

int KQOAuthManager::transferTimeoutOf(const QNetworkReply *reply)
{
    return reply ? reply->property(transferTimeoutProperty).toInt() : 0;
}

KQOAuthManager::BodyCut KQOAuthManager::bodyCutOf(const QNetworkReply *reply)
{
    if (!reply)
        return {};
    return {reply->property(bodyCutBytesProperty).toLongLong(), reply->property(bodyCutAnnouncedProperty).toBool()};
}

void KQOAuthManager::setHandleUserAuthorization(bool handle)
{
    // The PIN variant needs no local callback server: the flag is only kept.
    handleUserAuthorization = handle;
}

QUrl KQOAuthManager::userAuthorizationPage(const QUrl &authorizationEndpoint) const
{
    if (temporaryToken.isEmpty() || !authorizationEndpoint.isValid() || authorizationEndpoint.host().isEmpty())
        return QUrl();
    // Section 2.2: the temporary token travels as the query item oauth_token.
    oauth1::ParameterList query;
    for (const oauth1::Parameter &item : oauth1::queryParameters(authorizationEndpoint)) {
        if (item.first != QLatin1String("oauth_token"))
            query.append(item);
    }
    query.append(qMakePair(QStringLiteral("oauth_token"), temporaryToken));
    QUrl page = authorizationEndpoint.adjusted(QUrl::RemoveQuery);
    page.setQuery(QString::fromLatin1(oauth1::formEncode(query)), QUrl::StrictMode);
    return page;
}

bool KQOAuthManager::getUserAuthorization(QUrl authorizationEndpoint)
{
    if (temporaryToken.isEmpty()) {
        error = ManagerError;
        return false;
    }
    const QUrl page = userAuthorizationPage(authorizationEndpoint);
    if (page.isEmpty()) {
        error = RequestEndpointError;
        return false;
    }

    const QString opener = pageOpenerFor();
    if (opener.isEmpty()) {
        const bool opened = QDesktopServices::openUrl(page);
        error = opened ? NoError : ManagerError;
        return opened;
    }
    // The opener's own complaints (a dozen lines when no browser is set up)
    // are not ours to show; its exit status says whether a browser took the page.
    auto *process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    // One run of the opener ends once: a start can fail twice over (its input
    // not opened, then the program not run), and the page is told once.
    const auto ended = [this, process, page](bool opened) {
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        if (!opened)
            emit pageNotOpened(page);
    };
    connect(process, &QProcess::finished, this, [ended](int exitCode, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit && exitCode == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart)
            ended(false); // a crash is told by finished()
    });
    process->start(opener, {page.toString(QUrl::FullyEncoded)});
    error = NoError;
    return true;
}

void KQOAuthManager::setPageOpener(const QString &program)
{
    pageOpenerProgram() = program;
}

void KQOAuthManager::onVerificationReceived1(QString verifierText)
{
    verifier = verifierText;
    emit authorizationReceived(temporaryToken, verifier);
}

QNetworkReply *KQOAuthManager::getUserAccessTokens(QUrl accessTokenEndpoint)
{
    if (temporaryToken.isEmpty()) {
        error = ManagerError;
        return nullptr;
    }

    // Section 2.3: signed with the client credentials and the temporary
    // credentials, carrying the verifier.
    KQOAuthRequest request;
    request.initRequest(KQOAuthRequest::AccessToken, accessTokenEndpoint);
    request.setHttpMethod(KQOAuthRequest::POST);
    request.setConsumerKey(consumerKey);
    request.setConsumerSecretKey(consumerSecretKey);
    request.setToken(temporaryToken);
    request.setTokenSecret(temporaryTokenSecret);
    request.setVerifier(verifier);
    request.setTimeout(exchangeTimeoutMs);
    return executeRequest(&request);
}

bool KQOAuthManager::hasTemporaryToken() const
{
    return !temporaryToken.isEmpty();
}

int KQOAuthManager::lastError() const
{
    return error;
}

QNetworkReply *KQOAuthManager::replyBeingRead() const
{
    return readingReply;
}

void KQOAuthManager::onRequestReplyReceived(QNetworkReply *reply)
{
    // finished() may reach this slot through more than one connection; the
    // reply is read and answered once.
    if (!reply || handledReplies.contains(reply))
        return;
    track(reply);
    handledReplies.insert(reply);

    // A reply sent here has handed on its body as it came; an aborted reply
    // is closed and has nothing (left) to read.
    const QByteArray body = reply->isOpen() ? bodiesRead.take(reply) + reply->readAll() : QByteArray();
    bodiesRead.remove(reply);
    const int replyError = errorOf(reply);
    if (replyError != UnchangedError)
        error = replyError;

    readingReply = reply;
    const auto pending = pendingRequestTypes.constFind(reply);
    const int requestType = pending == pendingRequestTypes.constEnd() ? -1 : pending.value();
    pendingRequestTypes.remove(reply);

    switch (requestType) {
    case KQOAuthRequest::TemporaryCredentials: {
        emit requestReady(body);
        QString token, tokenSecret;
        // A token-shaped body of an error reply is no temporary token.
        if (replyError == NoError && readTokenReply(body, &token, &tokenSecret)) {
            temporaryToken = token;
            temporaryTokenSecret = tokenSecret;
            emit temporaryTokenReceived(token, tokenSecret);
        }
        break;
    }
    case KQOAuthRequest::AccessToken: {
        // The body holds the token secret: it goes to accessTokenReceived only.
        QString token, tokenSecret;
        if (replyError == NoError && readTokenReply(body, &token, &tokenSecret)) {
            temporaryToken.clear();
            temporaryTokenSecret.clear();
            verifier.clear();
            emit accessTokenReceived(token, tokenSecret);
        } else if (error == NoError) {
            error = RequestError; // an answer without the token pair
        }
        break;
    }
    case KQOAuthRequest::AuthorizedRequest:
        emit requestReady(body);
        emit authorizedRequestDone();
        break;
    default:
        // A reply sent by someone else through the same network access
        // manager (the stream): whatever was left unread.
        emit requestReady(body);
        break;
    }

    readingReply = nullptr;
    emit replyFinished(reply, body);
    reply->deleteLater();
}

void KQOAuthManager::slotError(QNetworkReply::NetworkError networkError)
{
    switch (networkError) {
    case QNetworkReply::NoError:
    case QNetworkReply::OperationCanceledError:
        break;
    case QNetworkReply::AuthenticationRequiredError:
        error = RequestUnauthorized;
        break;
    default:
        error = NetworkError;
        break;
    }
}

void KQOAuthManager::track(QNetworkReply *reply)
{
    if (trackedReplies.contains(reply))
        return;
    trackedReplies.insert(reply);
    connect(reply, &QObject::destroyed, this, [this, reply]() { forget(reply); });
}

void KQOAuthManager::forget(QNetworkReply *reply)
{
    trackedReplies.remove(reply);
    handledReplies.remove(reply);
    pendingRequestTypes.remove(reply);
    bodiesRead.remove(reply);
}
