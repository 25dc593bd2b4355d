#include "app/logging.h"
#include "app/settingslocation.h"
#include "app/widget.h"
#include "app/widgetform.h"
#include "commands/widgetdomain.h"
#include "net/requestrouting.h"
#include "net/serviceconfig.h"
#include "net/streamauthorities.h"
#include "net/streamreadpacer.h"
#include "oauth/kqoauthmanager.h"
#include "oauth/oauth1signing.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

void Widget::on_pushButton_2_clicked()
{
    disconnect(oauthManager->networkManager(), &QNetworkAccessManager::finished, this,
               &Widget::on_pushButton_2_clicked);
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "Not Verified Yet.";
        return;
    }
    qCDebug(lcSkirmish) << "Attempting reading TimeLine.";
    ui->listWidget->clear();

    prepareRequest(streamUrl(QStringLiteral("/2/user.json")), KQOAuthRequest::GET,
                   KQOAuthRequest::AuthorizedRequest);
    loadStoredTokens();
    routeRequestReady(oauthManager, this, &Widget::onRequestReadyTimeline);
    executeStreamingRequest(oauthRequest);
    if (oauthManager->lastError() != 0)
        reportManagerError(oauthManager->lastError());
}

bool Widget::executeStreamingRequest(KQOAuthRequest *request)
{
    QNetworkRequest networkRequest;
    networkRequest.setUrl(request->requestEndpoint());

    // The stream trusts the authorities of "veri.cer" in the working directory
    // (or an installed copy's settings folder), and only them; the file is
    // parsed once per change, not at every opening.
    StreamAuthorities &authorities = veriCerAuthorities(verificationCertificatePath(settingsLocation()));
    switch (authorities.load()) {
    case StreamAuthorities::State::TooLarge:
        qCDebug(lcSkirmish) << QStringLiteral("The verification file \"veri.cer\" is larger than 1 MiB and is not read.");
        return false;
    case StreamAuthorities::State::NoCertificate:
        qCDebug(lcSkirmish) << QStringLiteral("There is not verification file \"veri.cer\".");
        return false;
    case StreamAuthorities::State::Ready:
        break;
    }
    networkRequest.setSslConfiguration(authorities.configuration());
    takeFreshStreamConnection(networkRequest);
    networkRequest.setRawHeader("Authorization", authorizationHeader(request->requestParameters()));

    QNetworkAccessManager *network = oauthManager->networkManager();
    connect(network, &QNetworkAccessManager::finished, oauthManager,
            &KQOAuthManager::onRequestReplyReceived, Qt::UniqueConnection);

    const QMultiMap<QString, QString> additional = request->additionalParameters();
    const QList<QString> keys = additional.keys();
    const QList<QString> values = additional.values();
    QList<QPair<QString, QString>> queryItems;
    for (int i = 0; i < keys.size(); ++i)
        queryItems.append(qMakePair(keys.at(i), values.at(i)));
    QUrl url = networkRequest.url();
    QUrlQuery query;
    query.setQueryItems(queryItems);
    url.setQuery(query);
    networkRequest.setUrl(url);

    // One live stream: the earlier one is cut off before the new one starts, so
    // its data cannot pile up unread or mix with the new stream's lines.
    if (QNetworkReply *earlier = domain->reply()) {
        disconnect(earlier, nullptr, this, nullptr);
        // Only the connection made here: the manager's own bookkeeping of
        // the reply must stay until the reply is gone.
        disconnect(earlier, &QNetworkReply::errorOccurred, oauthManager, &KQOAuthManager::slotError);
        earlier->readAll();
        earlier->abort();
    }

    QNetworkReply *reply = network->get(networkRequest);
    // What the reader has not taken yet stays with the network, not in memory.
    reply->setReadBufferSize(StreamReadPacer::replyBufferSize);
    domain->setReply(reply);
    connect(domain->reply(), &QNetworkReply::readyRead, this, &Widget::onReadyRead);
    connect(domain->reply(), &QNetworkReply::errorOccurred, oauthManager, &KQOAuthManager::slotError);
    return true;
}

QByteArray Widget::authorizationHeader(QList<QByteArray> parameters)
{
    return oauth1::authorizationHeader(parameters);
}
