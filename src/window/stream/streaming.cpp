// SPDX-License-Identifier: MIT
#include "app/configlookup.h"
#include "app/settingslocation.h"
#include "base/logging.h"
#include "commands/widgetdomain.h"
#include "net/requestoutcome.h"
#include "net/requestrouting.h"
#include "net/serviceconfig.h"
#include "net/tokenrefusal.h"
#include "oauth/kqoauthmanager.h"
#include "oauth/oauth1signing.h"
#include "stream/streamauthorities.h"
#include "stream/streambackoff.h"
#include "stream/streamend.h"
#include "stream/streamreadpacer.h"
#include "stream/streamrequest.h"
#include "window/buttonlabel.h"
#include "window/notices.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QCoreApplication>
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
    domain->streamSupervisor().cancelReconnect();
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
    StreamSupervisor &supervisor = domain->streamSupervisor();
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
    facts.stallTimeoutMs = streamTiming().stallTimeoutMs;
    facts.streamButtonLabel = shownLabel(ui->pushButton_2);
    facts.authorizeButtonLabel = shownLabel(ui->pushButton);
    facts.serviceTime = serviceTimeOf(reply);
    facts.now = QDateTime::currentDateTimeUtc();

    const StreamEndReport report = streamEndReport(facts);
    for (const QString &line : report.debugLines)
        qCDebug(lcSkirmish).noquote() << line;
    // A refused stored token is reported once, whichever request meets it.
    if (report.storedTokenRefused) {
        showNotification(withAuthorizeSteps(
            StoredTokenRefusal::of(oauthManager)
                ->refused(QStringLiteral("stream"), report.refusalMessage, facts.serviceTime, facts.streamButtonLabel),
            shownLabel(ui->pushButton), shownLabel(ui->pushButton_3)));
        // No bubble keeps promising a reconnect that will not come.
        if (supervisor.isLost())
            showNotification(report.stoppedNotice);
        return;
    }
    // The user hears of the outage once, however many attempts it takes; a
    // stream that stays closed says so at once, in place of a bubble that
    // promised a reconnect, and once.
    if (!report.lostNotice)
        return;
    NoticeLedger &told = domain->toldOnce();
    const bool stays = report.lostNotice->kind == NotificationKind::StreamStopped;
    if (supervisor.markLost()) {
        if (stays)
            told.tell(NotificationKind::StreamStopped);
        else
            told.end(NotificationKind::StreamStopped);
        showNotification(*report.lostNotice);
    } else if (stays && told.tell(NotificationKind::StreamStopped)) {
        showNotification(*report.lostNotice);
    }
}

// The stream has held for its health time after an outage: it is back.
void Widget::reportStreamBack(qint64 outageMs)
{
    qCDebug(lcSkirmish) << "Stream open again.";
    qCDebug(lcSkirmish).noquote() << QStringLiteral("The outage lasted %1 ms.").arg(outageMs);
    domain->toldOnce().end(NotificationKind::StreamStopped);
    showNotification(streamBackNotice(outageMs));
}

// The network is reachable again, or the machine woke from a sleep: a stream
// waiting out its back-off goes at once; after a sleep an open stream is
// opened anew, as its connection is most likely gone without a word.
void Widget::streamNetworkChanged(bool reachable)
{
    domain->streamSupervisor().networkReachable(reachable);
}

void Widget::checkStreamAfterSleep(qint64 sleptMs)
{
    qCDebug(lcSkirmish).noquote() << QStringLiteral("Woke from a sleep of %1 ms: checking the stream.").arg(sleptMs);
    if (domain->streamSupervisor().reconnectNow())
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
    for (const QString &refusal : refusalsToTell(certificate.refusals))
        qCDebug(lcSkirmish).noquote() << "Verification file" << refusal;
    StreamAuthorities &authorities = veriCerAuthorities(certificate.path);
    // Without authorities the timeline never opens: the user hears of it once.
    const auto notifyNotStarted = [this](const QString &body) {
        if (domain->toldOnce().tell(NotificationKind::TimelineNotStarted))
            showNotification(DesktopNotification{
                NotificationKind::TimelineNotStarted,
                QCoreApplication::translate("Notification", "Timeline not started"),
                body + QLatin1Char(' ')
                    + QCoreApplication::translate("Notification",
                                                  "Once it is in place, press %1 in the window to start the timeline.")
                          .arg(shownLabel(ui->pushButton_2)),
                0});
    };
    switch (authorities.load()) {
    case StreamAuthorities::State::TooLarge: {
        const QString path = QFileInfo(certificate.path).absoluteFilePath();
        qCDebug(lcSkirmish).noquote() << QStringLiteral("Verification file \"%1\" over 1 MiB: not read").arg(path);
        notifyNotStarted(QCoreApplication::translate(
                             "Notification",
                             "The certificate file %1 is over 1 MiB and is not read. It holds the PEM certificates "
                             "of the authorities that the stream's host is checked against; see the manual page.")
                             .arg(path));
        return false;
    }
    case StreamAuthorities::State::NoCertificate:
        qCDebug(lcSkirmish) << QStringLiteral("There is not verification file \"veri.cer\".");
        if (!certificate.refusals.isEmpty()) {
            notifyNotStarted(QCoreApplication::translate(
                                 "Notification",
                                 "No certificate file \"veri.cer\" could be used: %1. Only a file that nobody else "
                                 "can write, in a folder that nobody else can write, is read; see the manual page.")
                                 .arg(certificate.refusals.join(QStringLiteral("; "))));
        } else {
            notifyNotStarted(QCoreApplication::translate(
                                 "Notification",
                                 "No certificate file \"veri.cer\" was found, first looked for as %1. It holds the "
                                 "PEM certificates of the authorities that the stream's host is checked against; "
                                 "see the manual page.")
                                 .arg(QDir::current().absoluteFilePath(QStringLiteral("veri.cer"))));
        }
        return false;
    case StreamAuthorities::State::Ready:
        break;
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
    const QNetworkRequest networkRequest =
        streamNetworkRequest(url, authorities.configuration(), authorizationHeader(request->requestParameters()));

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
    connect(StreamReadPacer::of(reply), &StreamReadPacer::moreWaiting, this, &Widget::onReadyRead);
    connect(domain->reply(), &QNetworkReply::errorOccurred, oauthManager, &KQOAuthManager::slotError);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { reportStreamEnd(reply); });
    return true;
}

QByteArray Widget::authorizationHeader(QList<QByteArray> parameters)
{
    return oauth1::authorizationHeader(parameters);
}
