// SPDX-License-Identifier: MIT
#include "app/settingskeys.h"
#include "auth/authorizationfailure.h"
#include "base/logging.h"
#include "net/replywatch.h"
#include "net/requestoutcome.h"
#include "net/requestrouting.h"
#include "net/serviceconfig.h"
#include "net/tokenrefusal.h"
#include "net/tokenreply.h"
#include "oauth/kqoauthmanager.h"
#include "window/buttonlabel.h"
#include "window/notices.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>

namespace {

// A step of the token dance failed: the user hears whether the service
// refused it or could not be reached, and which button starts again.
void reportFailedTokenStep(const char *step, TokenStep tokenStep, const RequestOutcome &outcome,
                           const QString &restartLabel)
{
    const std::optional<DesktopNotification> notice = authorizationFailureNotice(tokenStep, outcome, restartLabel);
    if (!notice)
        return;
    qCDebug(lcSkirmish) << step << outcome;
    showNotification(*notice);
}

} // namespace

void Widget::on_pushButton_clicked()
{
    // The PIN field is open from a press until a PIN is sent: a press in
    // between gets a new temporary token, and the earlier page's PIN is void.
    if (ui->pushButton_3->isEnabled())
        qCDebug(lcSkirmish) << "Authorization started again: the PIN of the earlier authorization page no longer "
                               "counts; use the PIN of the page that opens now.";
    // A new page asks for its own PIN: one typed or refused before is never
    // sent again, nor glued onto the next.
    ui->lineEdit->clear();
    ui->lineEdit->setEnabled(true);
    ui->pushButton_3->setEnabled(true);

    // Pressing the button again starts a new dance on the same connections.
    connect(oauthManager, &KQOAuthManager::temporaryTokenReceived, this, &Widget::onTemporaryTokenReceived,
            Qt::UniqueConnection);
    connect(oauthManager, &KQOAuthManager::authorizationReceived, this, &Widget::onAuthorizationReceived,
            Qt::UniqueConnection);
    connect(oauthManager, &KQOAuthManager::accessTokenReceived, this, &Widget::onAccessTokenReceived,
            Qt::UniqueConnection);
    routeRequestReady(oauthManager, this, &Widget::onRequestReady);

    prepareRequest(apiUrl(QStringLiteral("/oauth/request_token")), KQOAuthRequest::POST,
                   KQOAuthRequest::TemporaryCredentials);
    oauthManager->setHandleUserAuthorization(true);
    QNetworkReply *reply = oauthManager->executeRequest(oauthRequest);
    if (oauthManager->lastError() != 0)
        reportManagerError(oauthManager->lastError());
    const QString restartLabel = shownLabel(ui->pushButton);
    whenReplyFinished(oauthManager, reply, [reply, restartLabel](const QByteArray &body) {
        reportFailedTokenStep("Request token refused:", TokenStep::RequestToken,
                              requestOutcome(replyFacts(reply, body)), restartLabel);
    });
}

void Widget::onTemporaryTokenReceived(QString, QString)
{
    if (oauthManager->lastError() != 0)
        return;
    const QUrl authorizationPage = apiUrl(QStringLiteral("/oauth/authorize"));
    qCDebug(lcSkirmish) << "Opening authorization web site:" << authorizationPage;
    // The full address is always written: a desktop may report the page as
    // opened when no browser stands behind it (xdg-open with none set up).
    const QUrl page = oauthManager->userAuthorizationPage(authorizationPage);
    if (!page.isEmpty())
        qCDebug(lcSkirmish) << "Authorization page, to open by hand if no browser shows it:"
                            << page.toString(QUrl::FullyEncoded);
    if (!oauthManager->getUserAuthorization(authorizationPage) && !page.isEmpty())
        reportPageNotOpened(page);
}

// No browser took the page (none installed, no desktop, or an opener with no
// browser behind it): the user can still open it by hand and type the PIN it shows.
void Widget::reportPageNotOpened(const QUrl &page)
{
    qCDebug(lcSkirmish) << "No browser opened the authorization page. Open it yourself:"
                        << page.toString(QUrl::FullyEncoded);
    showNotification(openPageByHandNotice(page));
}

void Widget::onAuthorizationReceived(QString token, QString verifier)
{
    qCDebug(lcSkirmish) << "User authorization received:" << token << verifier;
    QNetworkReply *reply = oauthManager->getUserAccessTokens(apiUrl(QStringLiteral("/oauth/access_token")));
    if (oauthManager->lastError() != 0)
        qCDebug(lcSkirmish) << oauthManager->lastError();
    // A refused PIN brings no access token: the manager has set its error.
    const QString restartLabel = shownLabel(ui->pushButton);
    whenReplyFinished(oauthManager, reply, [this, reply, restartLabel](const QByteArray &body) {
        RequestOutcome outcome = requestOutcome(replyFacts(reply, body));
        if (!outcome.failed() && oauthManager->lastError() != 0) {
            outcome.kind = RequestOutcome::Refused;
            outcome.message = QStringLiteral("the reply holds no access token");
        }
        reportFailedTokenStep("Access token refused:", TokenStep::AccessToken, outcome, restartLabel);
        // A refused PIN (or one that went nowhere) was not taken: the field
        // opens again, empty, so that what is typed next is the whole PIN
        // and the window does not look as after success.
        if (outcome.failed()) {
            ui->lineEdit->clear();
            ui->lineEdit->setEnabled(true);
            ui->pushButton_3->setEnabled(true);
        }
    });
}

void Widget::onAccessTokenReceived(QString token, QString tokenSecret)
{
    qCDebug(lcSkirmish) << "Access token received:" << token;
    verificationSettings->setValue(SettingsKey::oauthToken, token);
    verificationSettings->setValue(SettingsKey::oauthTokenSecret, tokenSecret);
    qCDebug(lcSkirmish) << "Access tokens now stored. You are ready to send Tweets from user's account!";
    // The account is authorized: the refusal of the stored pair, a refused
    // PIN, the page to open by hand are no longer true.
    withdrawNotifications(StoredTokenRefusal::of(oauthManager)->accepted());
    withdrawNotifications(kindsLivingUntil(NoticeLifetime::Authorizing));
    requestOwnPosts();
}

void Widget::onAuthorizedRequestDone()
{
    qCDebug(lcSkirmish) << "Request sent to Twitter!";
}

void Widget::onRequestReady(QByteArray response)
{
    if (response.size() == 0) {
        qCDebug(lcSkirmish) << "Error:" << oauthManager->lastError();
        return;
    }
    // The request-token reply carries the temporary token's secret: never shown.
    qCDebug(lcSkirmish) << "Response from the service:" << LoggedBody{withoutTokenSecrets(response)};
}

void Widget::reportManagerError(int code)
{
    qCDebug(lcSkirmish) << "error is" << code;
}
