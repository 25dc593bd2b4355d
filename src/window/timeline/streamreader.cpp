// SPDX-License-Identifier: MIT
#include "base/logging.h"
#include "commands/widgetdomain.h"
#include "net/tokenrefusal.h"
#include "oauth/kqoauthmanager.h"
#include "stream/streamreadpacer.h"
#include "stream/streamsession.h"
#include "timeline/streamframer.h"
#include "timeline/timelinemessages.h"
#include "window/notices.h"
#include "window/timeline/timelinelist.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>

void Widget::onReadyRead()
{
    if (!hasStoredTokens()) {
        // The bytes stay in the reply and come with the next read.
        qCDebug(lcSkirmish) << "There are not oauth_token or oauth_token_secret";
        return;
    }
    QNetworkReply *reply = domain->reply();
    if (!reply)
        return;
    // A backlog is handed over in bounded portions, one per event-loop pass
    // (the pacer's call for the next portion is connected with the stream).
    onRequestReadyTimeline(StreamReadPacer::of(reply)->take());
}

// The stream delivers one JSON message per line, split across reads however
// the network pleases; the stream session's framer joins the pieces, so every
// complete message is treated once and in order.
void Widget::onRequestReadyTimeline(QByteArray response)
{
    // While the stream is routed here, the manager also hands over the bodies
    // of other replies (a token reply, own posts, a post's answer). They are
    // not stream data: mixed into the stream's buffer they would corrupt the
    // next message, and a token reply would be printed with its secret. Nor is
    // the stream's own body unless its status is 2xx: an error page is the
    // service's message, kept for the report of the stream's end.
    QNetworkReply *delivered = oauthManager->replyBeingRead();
    if (delivered && delivered != domain->reply())
        return;
    try {
        StreamSession *session = StreamSession::of(this);
        if (QNetworkReply *stream = domain->reply()) {
            const int status = stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const StreamSupervisor::Admission admission = session->supervisor().admit(status, response);
            if (admission.firstData) {
                // The stream is open: the stored pair is accepted, the timeline started.
                withdrawNotifications(StoredTokenRefusal::of(oauthManager)->accepted());
                if (session->timelineStarted())
                    withdrawNotification(NotificationKind::TimelineNotStarted);
                // The service takes requests again: own posts it failed to
                // give are asked for now, without opening another stream.
                if (session->ownPostsDueAtStart() && hasStoredTokens())
                    sendOwnPostsRequest(false);
            }
            if (!admission.streamData)
                return;
            response = *admission.streamData;
        }
        qCDebug(lcSkirmish) << "Reading TimeLine";
        qCDebug(lcSkirmish) << "This is JSON format.";
        const StreamFramer::Result framed = session->framer().push(response);
        if (framed.droppedLines > 0)
            qCDebug(lcSkirmish) << "Dropped over-long stream lines:" << framed.droppedLines;

        QStringList appended;
        bool anyParsed = false;
        for (const QByteArray &message : framed.lines) {
            const StreamMessageDecision decision = decideStreamMessage(message);
            if (decision.friendsPreamble)
                continue;
            if (!decision.parsed()) {
                if (decision.kind == ParsedJson::ParseError)
                    qCDebug(lcSkirmish).noquote() << QString::fromStdString(decision.problem);
                else
                    qCDebug(lcSkirmish) << "Skipped a stream message:" << decision.problem.c_str();
                continue;
            }
            anyParsed = true;
            if (decision.clearsList) {
                appended.clear();
                ui->listWidget->clear();
            }
            for (const QString &text : decision.texts)
                qCDebug(lcSkirmish) << text;
            appended += decision.listed;
        }
        // One append per read, and one scroll for all the reads of an
        // event-loop pass: each costs the list a layout of all its items.
        TimelineList *timeline = TimelineList::of(ui->listWidget);
        timeline->append(appended);
        if (anyParsed)
            timeline->scrollToBottomSoon();
    } catch (...) {
        // Only an allocation failure gets here; the read is dropped.
    }
}
