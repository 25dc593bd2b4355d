// Placeholder bodies until the OAuth layer lands.
#include "oauth/kqoauthmanager.h"
#include "oauth/kqoauthrequest.h"
#include <QNetworkAccessManager>
// Bookkeeping only: the request stores its type, URL and debug flag, and the manager stores a
// network manager pointer that it hands back unchanged. Nothing is sent, and the three reply slots
// ignore what they receive.
KQOAuthRequest::KQOAuthRequest(QObject *parent) : QObject(parent) {}
void KQOAuthRequest::initRequest(RequestType t, const QUrl &u) { type = t; endpoint = u; }
void KQOAuthRequest::setEnableDebugOutput(bool e) { debugOutput = e; }
KQOAuthManager::KQOAuthManager(QObject *parent) : QObject(parent) {}
KQOAuthManager::~KQOAuthManager() {}
// Only the pointer is kept; the destructor does not delete it.
void KQOAuthManager::setNetworkManager(QNetworkAccessManager *m) { network = m; }
QNetworkAccessManager *KQOAuthManager::networkManager() const { return network; }
void KQOAuthManager::onVerificationReceived1(QString) {}
void KQOAuthManager::onRequestReplyReceived(QNetworkReply *) {}
void KQOAuthManager::slotError(QNetworkReply::NetworkError) {}
