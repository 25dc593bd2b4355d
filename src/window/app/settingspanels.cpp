// SPDX-License-Identifier: MIT
#include "app/settingspanels.h"
#include "app/settingskeys.h"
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
    sizeSettings->beginGroup(SettingsKey::consumerKeyGroup);
    consumerKey = ui->consumerKeyLineEdit->text();
    sizeSettings->setValue(SettingsKey::consumerKey, consumerKey);
    consumerSecretKey = ui->consumerSecretKeyLineEdit->text();
    sizeSettings->setValue(SettingsKey::consumerSecretKey, consumerSecretKey);
    sizeSettings->endGroup();
}

void Widget::on_pushButton_5_clicked()
{
    proxy->setHostName(ui->proxyHostNameLineEdit->text());
    proxy->setPort(proxyPortFromText(ui->proxyPortLineEdit->text()));
    proxy->setUser(ui->proxyUserLineEdit->text());
    proxy->setPassword(ui->proxyPasswordLineEdit->text());

    sizeSettings->beginGroup(SettingsKey::proxyGroup);
    sizeSettings->setValue(SettingsKey::proxyHostName, ui->proxyHostNameLineEdit->text());
    sizeSettings->setValue(SettingsKey::proxyPort, ui->proxyPortLineEdit->text());
    sizeSettings->setValue(SettingsKey::proxyUser, ui->proxyUserLineEdit->text());
    sizeSettings->setValue(SettingsKey::proxyPassword, ui->proxyPasswordLineEdit->text());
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
    verificationSettings->setValue(SettingsKey::pinNumber, ui->lineEdit->text());
    oauthManager->onVerificationReceived1(ui->lineEdit->text());
}

void Widget::restoreWindowSize()
{
    const QSize firstStart(200, 200);
    sizeSettings->beginGroup(SettingsKey::sizeGroup);
    if (!sizeSettings->contains(SettingsKey::width)) {
        resize(firstStart);
    } else {
        // A stored size the screen cannot show would give a window that is
        // never mapped, and it would be saved again at every start. The window
        // opens no smaller than at the first start.
        const QSize stored(sizeSettings->value(SettingsKey::width).toInt(),
                           sizeSettings->value(SettingsKey::height).toInt());
        resize(restoredWindowSize(stored, minimumSize().expandedTo(firstStart), screen()->availableGeometry().size()));
    }
    sizeSettings->endGroup();
}

void Widget::restoreProxy()
{
    sizeSettings->beginGroup(SettingsKey::proxyGroup);
    if (sizeSettings->contains(SettingsKey::proxyHostName)) {
        const QString hostName = sizeSettings->value(SettingsKey::proxyHostName).toString();
        proxy->setHostName(hostName);
        ui->proxyHostNameLineEdit->setText(hostName);

        const QString port = sizeSettings->value(SettingsKey::proxyPort).toString();
        proxy->setPort(proxyPortFromText(port));
        ui->proxyPortLineEdit->setText(port);

        const QString user = sizeSettings->value(SettingsKey::proxyUser).toString();
        proxy->setUser(user);
        ui->proxyUserLineEdit->setText(user);

        const QString password = sizeSettings->value(SettingsKey::proxyPassword).toString();
        proxy->setPassword(password);
        ui->proxyPasswordLineEdit->setText(password);
    }
    sizeSettings->endGroup();
}

void Widget::restoreConsumerKey()
{
    sizeSettings->beginGroup(SettingsKey::consumerKeyGroup);
    if (sizeSettings->contains(SettingsKey::consumerKey)) {
        consumerKey = sizeSettings->value(SettingsKey::consumerKey).toString();
        ui->consumerKeyLineEdit->setText(consumerKey);
        consumerSecretKey = sizeSettings->value(SettingsKey::consumerSecretKey).toString();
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
