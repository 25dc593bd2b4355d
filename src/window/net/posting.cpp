// SPDX-License-Identifier: MIT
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

    // The post is on its way: the template fields are done with, and the
    // focus leaves them so that the next chord starts as the first one did.
    for (QLineEdit *field : {ui->lineEdit_2, ui->lineEdit_3, ui->lineEdit_4, ui->lineEdit_5, ui->lineEdit_6}) {
        field->clear();
        if (field->hasFocus())
            setFocus(Qt::OtherFocusReason);
    }
    setButtonsEnabled(true);

    // The tables show what the service holds: they move on only once it has
    // taken the post.
    whenReplyFinished(oauthManager, reply, [this, reply, status, sentAt](const QByteArray &body) {
        const RequestOutcome outcome = requestOutcome(replyFacts(reply, body));
        if (!outcome.failed()) {
            recordPostedStatus(ui->tableWidget, ui->tableWidget_2, status, sentAt);
            return;
        }
        qCDebug(lcSkirmish) << "Post refused:" << outcome;
        showNotification(postNotSentNotice(outcome));
    });
}

void Widget::on_pushButton_4_clicked()
{
    sendTweet(ui->plainTextEdit->document()->toPlainText());
}
