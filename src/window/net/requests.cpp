// SPDX-License-Identifier: MIT
#include "app/settingskeys.h"
#include "base/logging.h"
#include "net/replywatch.h"
#include "net/requestoutcome.h"
#include "net/requestrouting.h"
#include "net/serviceconfig.h"
#include "net/tlsfaults.h"
#include "net/tokenrefusal.h"
#include "oauth/kqoauthmanager.h"
#include "stream/streamsession.h"
#include "window/net/tokenrefusalnotice.h"
#include "window/notices.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMultiMap>
#include <QNetworkAccessManager>
#include <QSettings>

bool Widget::prepareRequest(const QUrl &url, KQOAuthRequest::RequestHttpMethod method, KQOAuthRequest::RequestType type)
{
    oauthRequest->initRequest(type, url);
    oauthRequest->setHttpMethod(method);
    // A pair saved on the consumer-key panel replaces the deployment pair.
    const bool panelPair = !consumerKey.isEmpty() && !consumerSecretKey.isEmpty();
    oauthRequest->setConsumerKey(panelPair ? consumerKey : defaultConsumerKey());
    oauthRequest->setConsumerSecretKey(panelPair ? consumerSecretKey : defaultConsumerSecretKey());
    oauthRequest->setTimeout(serviceConfig().requestTimeoutMs);
    return true;
}

bool Widget::hasStoredTokens()
{
    const QString token = verificationSettings->value(SettingsKey::oauthToken).toString();
    const QString tokenSecret = verificationSettings->value(SettingsKey::oauthTokenSecret).toString();
    return token.size() + tokenSecret.size() > 0;
}

bool Widget::loadStoredTokens()
{
    oauthRequest->setToken(verificationSettings->value(SettingsKey::oauthToken).toString());
    oauthRequest->setTokenSecret(verificationSettings->value(SettingsKey::oauthTokenSecret).toString());
    return true;
}

bool Widget::requestOwnPosts()
{
    if (!announceOwnPosts())
        return false;
    sendOwnPostsRequest();
    return true;
}

bool Widget::announceOwnPosts()
{
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "Not Verified Yet.";
        return false;
    }
    qCDebug(lcSkirmish) << "Initializing Own Posts";
    return true;
}

void Widget::sendOwnPostsRequest(bool opensStream)
{
    prepareRequest(apiUrl(QStringLiteral("/1/statuses/user_timeline.json")), KQOAuthRequest::GET,
                   KQOAuthRequest::AuthorizedRequest);
    loadStoredTokens();
    QMultiMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("count"), QStringLiteral("131"));
    oauthRequest->setAdditionalParameters(parameters);

    // Asked for again while the stream is open, the own posts leave the
    // manager's bodies with the stream (what the stream leaves unread at its
    // end comes that way) and take their own body when it finishes.
    if (opensStream)
        routeRequestReady(oauthManager, this, &Widget::onRequestReadyOwnPosts);
    QNetworkReply *reply = oauthManager->executeRequest(oauthRequest);
    whenReplyFinished(oauthManager, reply, [this, reply, opensStream](const QByteArray &body) {
        if (!opensStream)
            onRequestReadyOwnPosts(body);
        const RequestOutcome outcome = requestOutcome(replyFacts(reply, body));
        // Tables left empty fill once the stream starts: the service is back.
        StreamSession::of(this)->ownPostsAnswered(outcome.failed());
        if (!outcome.failed())
            withdrawNotifications(StoredTokenRefusal::of(oauthManager)->accepted());
        else if (refusesStoredToken(outcome.httpStatus))
            tellStoredTokenRefused(
                oauthManager, ui, QStringLiteral("own posts"), outcome.message,
                refusedTimeOf(outcome.message, serviceTimeOf(reply), QDateTime::currentDateTimeUtc()));
        else
            qCDebug(lcSkirmish) << "Own posts request failed:" << outcome;
    });

    // The first reply to finish from now on opens the stream (the slot removes
    // this connection itself); every finished reply reaches t. Each connection
    // exists once however often the own posts are requested. Own posts asked
    // for again because the stream started leave that stream alone.
    QNetworkAccessManager *network = oauthManager->networkManager();
    if (opensStream)
        connect(network, &QNetworkAccessManager::finished, this, &Widget::on_pushButton_2_clicked,
                Qt::UniqueConnection);
    connect(network, &QNetworkAccessManager::finished, this, &Widget::t, Qt::UniqueConnection);
}

void Widget::receiveSSLError(QNetworkReply *reply, QList<QSslError> errors)
{
    QStringList descriptions;
    for (const QSslError &error : errors) {
        qCDebug(lcSkirmish) << error;
        descriptions << error.errorString();
    }
    showNotification(TlsFaultNotices::of(oauthManager->networkManager())
                         ->notice(reply ? reply->url().host() : QString(), descriptions));
}
