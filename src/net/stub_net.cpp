// Placeholder bodies until the service requests land.
#include "app/widget.h"
bool Widget::prepareRequest(const QUrl &, KQOAuthRequest::RequestHttpMethod, KQOAuthRequest::RequestType) { return true; }
bool Widget::hasStoredTokens() { return false; }
bool Widget::loadStoredTokens() { return true; }
bool Widget::requestOwnPosts() { return false; }
bool Widget::executeStreamingRequest(KQOAuthRequest *) { return false; }
QByteArray Widget::authorizationHeader(QList<QByteArray>) { return QByteArray(); }
void Widget::sendTweet(QString) {}
void Widget::receiveSSLError(QNetworkReply *, QList<QSslError>) {}
void Widget::on_pushButton_2_clicked() {}
void Widget::on_pushButton_4_clicked() {}
void Widget::onTemporaryTokenReceived(QString, QString) {}
void Widget::onAuthorizationReceived(QString, QString) {}
void Widget::onAccessTokenReceived(QString, QString) {}
void Widget::onAuthorizedRequestDone() {}
void Widget::onRequestReady(QByteArray) {}
void Widget::on_pushButton_clicked() {}
void Widget::reportManagerError(int) {}
