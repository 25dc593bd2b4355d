// SPDX-License-Identifier: MIT
#include "app/settingsfiles.h"
#include "auth/authorizationfailure.h"
#include "base/logging.h"
#include "oauth/kqoauthmanager.h"
#include "window/buttonlabel.h"
#include "window/notices.h"
#include "window/widget.h"
#include "window/widgetform.h"

#include <QNetworkAccessManager>
#include <QScreen>
#include <QSettings>

void Widget::on_pushButton_6_clicked()
{
    sizeSettings->beginGroup(QStringLiteral("consumerKey"));
    consumerKey = ui->consumerKeyLineEdit->text();
    sizeSettings->setValue(QStringLiteral("consumerKey"), consumerKey);
    consumerSecretKey = ui->consumerSecretKeyLineEdit->text();
    sizeSettings->setValue(QStringLiteral("consumerSecretKey"), consumerSecretKey);
    sizeSettings->endGroup();
}

void Widget::on_pushButton_5_clicked()
{
    proxy->setHostName(ui->proxyHostNameLineEdit->text());
    proxy->setPort(proxyPortFromText(ui->proxyPortLineEdit->text()));
    proxy->setUser(ui->proxyUserLineEdit->text());
    proxy->setPassword(ui->proxyPasswordLineEdit->text());

    sizeSettings->beginGroup(QStringLiteral("proxy"));
    sizeSettings->setValue(QStringLiteral("hostName"), ui->proxyHostNameLineEdit->text());
    sizeSettings->setValue(QStringLiteral("port"), ui->proxyPortLineEdit->text());
    sizeSettings->setValue(QStringLiteral("user"), ui->proxyUserLineEdit->text());
    sizeSettings->setValue(QStringLiteral("password"), ui->proxyPasswordLineEdit->text());
    sizeSettings->endGroup();

    applyProxy();
}

void Widget::on_pushButton_3_clicked()
{
    // A PIN counts only for the page of a temporary token the service gave:
    // without one (the request-token step failed or has not been answered)
    // it is neither sent nor kept, and the field stays open for the PIN of
    // the page to come.
    if (!oauthManager->hasTemporaryToken()) {
        qCDebug(lcSkirmish) << "PIN not used: no authorization is under way.";
        showNotification(pinWithoutAuthorizationNotice(shownLabel(ui->pushButton)));
        return;
    }
    ui->lineEdit->setEnabled(false);
    ui->pushButton_3->setEnabled(false);
    verificationSettings->setValue(QStringLiteral("number"), ui->lineEdit->text());
    oauthManager->onVerificationReceived1(ui->lineEdit->text());
}

void Widget::restoreWindowSize()
{
    const QSize firstStart(200, 200);
    sizeSettings->beginGroup(QStringLiteral("size"));
    if (!sizeSettings->contains(QStringLiteral("width"))) {
        resize(firstStart);
    } else {
        // A stored size the screen cannot show would give a window that is
        // never mapped, and it would be saved again at every start. The window
        // opens no smaller than at the first start.
        const QSize stored(sizeSettings->value(QStringLiteral("width")).toInt(),
                           sizeSettings->value(QStringLiteral("height")).toInt());
        resize(restoredWindowSize(stored, minimumSize().expandedTo(firstStart), screen()->availableGeometry().size()));
    }
    sizeSettings->endGroup();
}

void Widget::restoreProxy()
{
    sizeSettings->beginGroup(QStringLiteral("proxy"));
    if (sizeSettings->contains(QStringLiteral("hostName"))) {
        const QString hostName = sizeSettings->value(QStringLiteral("hostName")).toString();
        proxy->setHostName(hostName);
        ui->proxyHostNameLineEdit->setText(hostName);

        const QString port = sizeSettings->value(QStringLiteral("port")).toString();
        proxy->setPort(proxyPortFromText(port));
        ui->proxyPortLineEdit->setText(port);

        const QString user = sizeSettings->value(QStringLiteral("user")).toString();
        proxy->setUser(user);
        ui->proxyUserLineEdit->setText(user);

        const QString password = sizeSettings->value(QStringLiteral("password")).toString();
        proxy->setPassword(password);
        ui->proxyPasswordLineEdit->setText(password);
    }
    sizeSettings->endGroup();
}

void Widget::restoreConsumerKey()
{
    sizeSettings->beginGroup(QStringLiteral("consumerKey"));
    if (sizeSettings->contains(QStringLiteral("consumerKey"))) {
        consumerKey = sizeSettings->value(QStringLiteral("consumerKey")).toString();
        ui->consumerKeyLineEdit->setText(consumerKey);
        consumerSecretKey = sizeSettings->value(QStringLiteral("consumerSecretKey")).toString();
        ui->consumerSecretKeyLineEdit->setText(consumerSecretKey);
    }
    sizeSettings->endGroup();
}

void Widget::applyProxy()
{
    // The panel's proxy takes effect on every request: an HTTP proxy when a
    // host name is set, a direct connection otherwise.
    oauthManager->networkManager()->setProxy(effectiveProxy(*proxy));
}
