// SPDX-License-Identifier: MIT
#include "app/configlookup.h"
#include "app/settingslocation.h"
#include "base/logging.h"
#include "commands/widgetdomain.h"
#include "net/requestoutcome.h"
#include "net/requestrouting.h"
#include "net/serviceconfig.h"
#include "oauth/kqoauthmanager.h"
#include "oauth/oauth1signing.h"
#include "stream/streamauthorities.h"
#include "stream/streamend.h"
#include "stream/streamreadpacer.h"
#include "stream/streamrequest.h"
#include "stream/streamsession.h"
#include "window/buttonlabel.h"
#include "window/net/tokenrefusalnotice.h"
#include "window/notices.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <unistd.h>

void Widget::on_pushButton_2_clicked()
{
    disconnect(oauthManager->networkManager(), &QNetworkAccessManager::finished, this,
               &Widget::on_pushButton_2_clicked);
    StreamSession::of(this)->supervisor().cancelReconnect();
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "Not Verified Yet.";
        return;
    }
    qCDebug(lcSkirmish) << "Attempting reading TimeLine.";
    ui->listWidget->clear();
    openStream();
    if (oauthManager->lastError() != 0)
        reportManagerError(oauthManager->lastError());
}

void Widget::openStream()
{
    prepareRequest(streamUrl(QStringLiteral("/2/user.json")), KQOAuthRequest::GET, KQOAuthRequest::AuthorizedRequest);
    loadStoredTokens();
    routeRequestReady(oauthManager, this, &Widget::onRequestReadyTimeline);
    executeStreamingRequest(oauthRequest);
}

// The stream reopens itself after a failed end, once its wait is over. The
// timeline list stays as it is: only the stream button clears it.
void Widget::reconnectStream()
{
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "Not Verified Yet.";
        return;
    }
    qCDebug(lcSkirmish) << "Reconnecting the stream.";
    openStream();
}

// Every end of the current stream is reported with its cause; then the stream
// is reopened after the wait that the cause calls for, or not at all when the
// service refused the request.
void Widget::reportStreamEnd(QNetworkReply *reply)
{
    if (reply != domain->reply())
        return;
    StreamSession *session = StreamSession::of(this);
    StreamSupervisor &supervisor = session->supervisor();
    StreamEndFacts facts;
    facts.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    facts.error = reply->error();
    facts.networkError = reply->errorString();
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isValid())
        facts.redirectTarget = reply->url().resolved(target);
    const BodyHead &body = supervisor.serviceMessage();
    facts.serviceMessage = body.message();
    facts.bodyHeadSize = body.head().size();
    facts.bodyLength = body.length();
    facts.reconnectWaitMs = supervisor.scheduleReconnect(classifyStreamEnd(facts.httpStatus, facts.error).failure);
    facts.stallTimeoutMs = session->timing().stallTimeoutMs;
    facts.streamButtonLabel = shownLabel(ui->pushButton_2);
    facts.authorizeButtonLabel = shownLabel(ui->pushButton);
    facts.serviceTime = serviceTimeOf(reply);
    facts.now = QDateTime::currentDateTimeUtc();

    const StreamEndReport report = streamEndReport(facts);
    for (const QString &line : report.debugLines)
        qCDebug(lcSkirmish).noquote() << line;
    // A refused stored token is reported once, whichever request meets it.
    if (report.storedTokenRefused)
        tellStoredTokenRefused(oauthManager, ui, QStringLiteral("stream"), report.refusalMessage, report.refusedTime);
    for (const DesktopNotification &notice : session->endNotices(report))
        showNotification(notice);
}

// The stream has held for its health time after an outage: it is back.
void Widget::reportStreamBack(qint64 outageMs)
{
    qCDebug(lcSkirmish) << "Stream open again.";
    qCDebug(lcSkirmish).noquote() << QStringLiteral("The outage lasted %1 ms.").arg(outageMs);
    showNotification(StreamSession::of(this)->backNotice(outageMs));
}

// The machine woke from a sleep: a stream waiting out its back-off goes at
// once; an open stream is opened anew, as its connection is most likely gone
// without a word.
void Widget::checkStreamAfterSleep(qint64 sleptMs)
{
    qCDebug(lcSkirmish).noquote() << QStringLiteral("Woke from a sleep of %1 ms: checking the stream.").arg(sleptMs);
    if (StreamSession::of(this)->supervisor().reconnectNow())
        return;
    if (domain->reply() && domain->reply()->isRunning())
        reconnectStream();
}

bool Widget::executeStreamingRequest(KQOAuthRequest *request)
{
    // The stream trusts the authorities of "veri.cer" in the working directory
    // (or an installed copy's settings folder), and only them; the file is
    // parsed once per change, not at every opening. A copy that others could
    // have written is passed over, and that is told once.
    const CertificateLookup certificate =
        lookUpVerificationCertificate(settingsLocation(), systemConfigFoldersOfProcess(), ::geteuid());
    for (const QString &refusal : StreamSession::of(this)->refusalsToTell(certificate.refusals))
        qCDebug(lcSkirmish).noquote() << "Verification file" << refusal;
    StreamAuthorities &authorities = veriCerAuthorities(certificate.path);
    const StreamAuthorities::State loaded = authorities.load();
    if (loaded != StreamAuthorities::State::Ready) {
        NotStartedFacts facts;
        facts.state = loaded;
        facts.certificatePath = QFileInfo(certificate.path).absoluteFilePath();
        facts.refusals = certificate.refusals;
        facts.lookedForPath = QDir::current().absoluteFilePath(QStringLiteral("veri.cer"));
        facts.streamButtonLabel = shownLabel(ui->pushButton_2);
        const StreamNotices told = StreamSession::of(this)->notStarted(facts);
        for (const QString &line : told.debugLines)
            qCDebug(lcSkirmish).noquote() << line;
        for (const DesktopNotification &notice : told.notices)
            showNotification(notice);
        return false;
    }

    QNetworkAccessManager *network = oauthManager->networkManager();
    connect(network, &QNetworkAccessManager::finished, oauthManager, &KQOAuthManager::onRequestReplyReceived,
            Qt::UniqueConnection);

    const QMultiMap<QString, QString> additional = request->additionalParameters();
    const QList<QString> keys = additional.keys();
    const QList<QString> values = additional.values();
    QList<QPair<QString, QString>> queryItems;
    for (int i = 0; i < keys.size(); ++i)
        queryItems.append(qMakePair(keys.at(i), values.at(i)));
    QUrl url = request->requestEndpoint();
    QUrlQuery query;
    query.setQueryItems(queryItems);
    url.setQuery(query);
    StreamSession *session = StreamSession::of(this);
    const QNetworkRequest networkRequest =
        streamNetworkRequest(url, authorities.configuration(), authorizationHeader(request->requestParameters()),
                             session->timing().stallTimeoutMs);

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
    session->begin();
    connect(domain->reply(), &QNetworkReply::readyRead, this, &Widget::onReadyRead);
    connect(StreamReadPacer::of(reply), &StreamReadPacer::moreWaiting, this, &Widget::onReadyRead);
    connect(domain->reply(), &QNetworkReply::errorOccurred, oauthManager, &KQOAuthManager::slotError);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { reportStreamEnd(reply); });
    return true;
}

QByteArray Widget::authorizationHeader(QList<QByteArray> parameters)
{
    return oauth1::authorizationHeader(parameters);
}
