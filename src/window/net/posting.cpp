// SPDX-License-Identifier: MIT
#include "app/unsentposts.h"
#include "base/logging.h"
#include "commands/templates.h"
#include "net/replywatch.h"
#include "net/requestoutcome.h"
#include "net/requestrouting.h"
#include "net/serviceconfig.h"
#include "oauth/kqoauthmanager.h"
#include "window/notices.h"
#include "window/timeline/ownpoststables.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QLineEdit>
#include <QMultiMap>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QTimer>

void Widget::sendTweet(QString tweet)
{
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "No access tokens. Aborting.";
        return;
    }
    if (tweet.isEmpty()) {
        qCDebug(lcSkirmish) << "There are no characters.";
        return;
    }
    const QString status = postText(tweet);
    postStatus(status, 0);
}

// keptId: the kept post being sent again (0: the user's new post).
void Widget::postStatus(const QString &status, int keptId)
{
    prepareRequest(apiUrl(QStringLiteral("/1/statuses/update.xml")), KQOAuthRequest::POST,
                   KQOAuthRequest::AuthorizedRequest);
    loadStoredTokens();
    QMultiMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("status"), status);
    oauthRequest->setAdditionalParameters(parameters);
    unrouteRequestReady(oauthManager);

    qCDebug(lcSkirmish) << "Attempting send tweet such as" << status;
    qCDebug(lcSkirmish) << oauthRequest->requestBody();
    QNetworkReply *reply = oauthManager->executeRequest(oauthRequest);
    const QDateTime sentAt = QDateTime::currentDateTime();
    if (keptId != 0) {
        // A post sent again leaves the template fields, the focus and the
        // buttons to what the user is doing now.
        if (!reply) {
            // It never left: it waits for the next press, as the ones after it do.
            qCDebug(lcSkirmish) << "Kept post not sent, the request could not start:" << keptId;
            UnsentPosts::of(this)->notSent(keptId);
            UnsentPosts::of(this)->stopQueue();
        }
    } else {
        // The post is on its way: the template fields are done with, and the
        // focus leaves them so that the next chord starts as the first one did.
        for (QLineEdit *field : {ui->lineEdit_2, ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6}) {
            field->clear();
            if (field->hasFocus())
                setFocus(Qt::OtherFocusReason);
        }
        setButtonsEnabled(true);
    }

    // The tables show what the service holds: they move on only once it has
    // taken the post.
    whenReplyFinished(oauthManager, reply, [this, reply, status, sentAt, keptId](const QByteArray &body) {
        const RequestOutcome outcome = requestOutcome(replyFacts(reply, body));
        UnsentPosts *unsent = UnsentPosts::of(this);
        if (keptId != 0) {
            // The next kept post may go, and one press gives one bubble.
            QTimer::singleShot(0, this, &Widget::sendQueuedKeptPosts);
        }
        if (!outcome.failed()) {
            if (keptId != 0) {
                unsent->sent(keptId);
                qCDebug(lcSkirmish) << "Kept post sent again:" << keptId;
                showNotification(unsent->resendsDone());
            }
            recordPostedStatus(ui->tableWidget, ui->tableWidget_2, status, sentAt);
            return;
        }
        qCDebug(lcSkirmish) << "Post refused:" << outcome;
        // The service has that text already: an earlier try reached it.
        if (refusedAsDuplicate(outcome)) {
            if (keptId != 0) {
                unsent->sent(keptId);
                qCDebug(lcSkirmish) << "Kept post already on the service:" << keptId;
                showNotification(unsent->resendsDone());
                return;
            }
            showNotification(postNotSentNotice(outcome));
            return;
        }
        if (keptId != 0) {
            // What did not reach the service now, the posts after it would
            // not reach either: they wait for the next press.
            if (outcome.kind != RequestOutcome::Refused || outcome.httpStatus >= 500)
                unsent->stopQueue();
            unsent->resendFailed(keptId, postNotSentNotice(outcome));
            qCDebug(lcSkirmish) << "Post kept to be sent again:" << keptId;
            showNotification(unsent->resendsDone());
            return;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const int id = unsent->keep(status, now);
        qCDebug(lcSkirmish) << "Post kept to be sent again:" << id;
        const std::optional<UnsentPost> kept = unsent->post(id);
        if (kept && !kept->onDisk)
            qCDebug(lcSkirmish) << "Kept post not saved, it lasts until the window closes:" << id;
        showNotification(kept ? keptPostNotice(postNotSentNotice(outcome), *kept, unsent->kept(now))
                              : postNotSentNotice(outcome));
    });
}

// "Send again" on a "Post not sent" bubble: every kept post that is neither
// on its way nor waiting goes out once more, oldest first.
void Widget::resendKeptPosts()
{
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "No access tokens. Aborting.";
        return;
    }
    if (UnsentPosts::of(this)->queueAll() > 0)
        sendQueuedKeptPosts();
}

// The kept posts waiting to go leave one per pass of the event loop, a few
// on their way at once: a hundred of them never hold the window, and the
// service gets them one after another.
void Widget::sendQueuedKeptPosts()
{
    UnsentPosts *unsent = UnsentPosts::of(this);
    if (const std::optional<UnsentPost> next = unsent->takeNext()) {
        qCDebug(lcSkirmish) << "Sending a kept post again:" << next->id;
        postStatus(next->text, next->id);
    }
    if (unsent->canSendMore())
        QTimer::singleShot(0, this, &Widget::sendQueuedKeptPosts);
}

// Every finished reply: one that did not reach the service marks an outage,
// and the first that succeeds after it offers the kept posts again.
void Widget::noteServiceAnswer(QNetworkReply *reply)
{
    UnsentPosts *unsent = UnsentPosts::of(this);
    const int httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && serviceAccepted(httpStatus)) {
        showNotification(unsent->serviceAnswers(false));
        return;
    }
    // A request the client itself ended (a stream opened anew, the window
    // closing) says nothing of the service.
    const bool ended = reply->error() == QNetworkReply::OperationCanceledError && !KQOAuthManager::timedOut(reply);
    if (httpStatus >= 500 || (httpStatus == 0 && !ended))
        unsent->serviceUnreached();
}

// The stream is back after an outage: the posts kept are offered again.
void Widget::offerKeptPostsAfterOutage()
{
    showNotification(UnsentPosts::of(this)->serviceAnswers(true));
}

// The last kept post was sent (or dropped, a week old): no bubble offers
// "Send again" for posts that are gone.
void Widget::withdrawPostNotSentOnceNoneKept(int keptCount)
{
    if (keptCount == 0)
        withdrawNotification(NotificationKind::PostNotSent);
}

// The window closes: the kept posts that could not be saved are lost now.
void Widget::announceLostKeptPosts()
{
    const std::optional<DesktopNotification> lost = keptPostsLostNotice(UnsentPosts::of(this)->notOnDisk());
    if (!lost)
        return;
    qCDebug(lcSkirmish) << "Kept posts lost, they could not be saved:" << UnsentPosts::of(this)->notOnDisk().size();
    showNotification(lost);
}

void Widget::on_pushButton_4_clicked()
{
    sendTweet(ui->plainTextEdit->document()->toPlainText());
}
