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
#include <QPlainTextEdit>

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
    if (!reply && keptId != 0)
        UnsentPosts::of(this)->notSent(keptId);

    // The post is on its way: the template fields are done with (a post sent
    // again leaves them to what the user types now), and the focus leaves
    // them so that the next chord starts as the first one did.
    for (QLineEdit *field : {ui->lineEdit_2, ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6}) {
        if (keptId == 0)
            field->clear();
        if (field->hasFocus())
            setFocus(Qt::OtherFocusReason);
    }
    setButtonsEnabled(true);

    // The tables show what the service holds: they move on only once it has
    // taken the post.
    whenReplyFinished(oauthManager, reply, [this, reply, status, sentAt, keptId](const QByteArray &body) {
        const RequestOutcome outcome = requestOutcome(replyFacts(reply, body));
        UnsentPosts *unsent = UnsentPosts::of(this);
        if (!outcome.failed()) {
            if (keptId != 0) {
                unsent->sent(keptId);
                qCDebug(lcSkirmish) << "Kept post sent again:" << keptId;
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
                return;
            }
            showNotification(postNotSentNotice(outcome));
            return;
        }
        const int id = keptId != 0 ? keptId : unsent->keep(status, QDateTime::currentDateTimeUtc());
        unsent->notSent(id);
        qCDebug(lcSkirmish) << "Post kept to be sent again:" << id;
        const std::optional<UnsentPost> kept = unsent->post(id);
        showNotification(kept ? keptPostNotice(postNotSentNotice(outcome), *kept) : postNotSentNotice(outcome));
    });
}

// "Send again" on a "Post not sent" bubble: each kept post it names goes out
// once more, unless it is on its way already or gone.
void Widget::resendKeptPosts(const QList<int> &ids)
{
    if (!hasStoredTokens()) {
        qCDebug(lcSkirmish) << "No access tokens. Aborting.";
        return;
    }
    UnsentPosts *unsent = UnsentPosts::of(this);
    for (int id : ids) {
        if (const std::optional<QString> text = unsent->beginResend(id)) {
            qCDebug(lcSkirmish) << "Sending a kept post again:" << id;
            postStatus(*text, id);
        }
    }
}

void Widget::on_pushButton_4_clicked()
{
    sendTweet(ui->plainTextEdit->document()->toPlainText());
}
