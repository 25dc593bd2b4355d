// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

class KQOAuthRequest;
class QNetworkAccessManager;

// Runs the OAuth 1.0a token dance (out-of-band PIN variant) and sends signed
// requests through one QNetworkAccessManager. Every reply that manager finishes
// is read once, here, and its body handed on through requestReady().
class KQOAuthManager : public QObject
{
    Q_OBJECT

public:
    enum KQOAuthError {
        NoError = 0,
        NetworkError = 1,
        RequestEndpointError = 2,
        RequestValidationError = 3,
        RequestUnauthorized = 4,
        RequestError = 5,
        ManagerError = 6,
        RequestTimedOut = 7,
        ReplyTooLarge = 8
    };
    Q_ENUM(KQOAuthError)

    explicit KQOAuthManager(QObject *parent = nullptr);
    ~KQOAuthManager() override;

    // The manager does not own the network access manager.
    void setNetworkManager(QNetworkAccessManager *manager);
    QNetworkAccessManager *networkManager() const;

    // Signs and sends the request; returns the reply, or nullptr when nothing
    // was sent (lastError() then says why). A signed request follows no
    // redirect: its Authorization header goes to the request's host only. With
    // a timeout set on the request, the reply is aborted once nothing has moved
    // for that long, and counts as timed out.
    QNetworkReply *executeRequest(KQOAuthRequest *request);

    // The marks the manager sets on the replies it sends, as dynamic
    // properties (the OAuth library uses no helper of ours to attach state to
    // an object); read them through timedOut(), transferTimeoutOf() and
    // bodyCutOf().
    // The transfer timeout the reply runs under, in milliseconds (int).
    static constexpr const char *transferTimeoutProperty = "skirmishTransferTimeout";
    // True once the transfer timeout has aborted the reply (bool).
    static constexpr const char *timedOutProperty = "skirmishTimedOut";
    // Set once the body ceiling has cut the reply off: the body's length as
    // announced, or the bytes delivered when it was cut (qint64) ...
    static constexpr const char *bodyCutBytesProperty = "skirmishBodyCutBytes";
    // ... and whether that length was the announced one (bool).
    static constexpr const char *bodyCutAnnouncedProperty = "skirmishBodyCutAnnounced";

    // Whether the reply was aborted by its transfer timeout, and that timeout
    // in milliseconds (0: none).
    static bool timedOut(const QNetworkReply *reply);
    static int transferTimeoutOf(const QNetworkReply *reply);

    // The body of a reply to a request sent here (own posts, a post, a token
    // step: real answers are kilobytes) is read up to this many bytes. A
    // larger one is read no further: the reply is aborted and counts as
    // failed, and memory never holds much more than this for it.
    static constexpr qint64 maxReplyBodyBytes = 4 * 1024 * 1024;
    // For a reply cut off that way: its length as announced, or the bytes
    // it had delivered when it was cut (then the body is longer still);
    // 0 for any other reply.
    struct BodyCut
    {
        qint64 bytes = 0;
        bool announced = false;
    };
    static BodyCut bodyCutOf(const QNetworkReply *reply);

    void setHandleUserAuthorization(bool handle);
    // Opens the authorization page for the temporary token in the desktop's
    // browser. False when nothing could take the page; true when it was handed
    // on. A page handed to the desktop's opener program is watched until the
    // opener ends: when it fails (no browser behind it), pageNotOpened() follows.
    bool getUserAuthorization(QUrl authorizationEndpoint);
    // The program that opens the page, its address as its one argument.
    // Null (the default): the desktop's own, xdg-open on an X11 or Wayland
    // desktop, where Qt would start it and never hear whether it failed;
    // elsewhere, or without it, QDesktopServices. Empty: QDesktopServices
    // always, for an application that handles the scheme itself.
    static void setPageOpener(const QString &program);
    // The page that getUserAuthorization opens: the endpoint carrying the
    // temporary token. Empty without a temporary token or a usable endpoint.
    QUrl userAuthorizationPage(const QUrl &authorizationEndpoint) const;
    // Exchanges the temporary token and the verifier for the access token pair;
    // returns the reply of the exchange, or nullptr when nothing was sent.
    // A refused exchange emits no accessTokenReceived and leaves lastError() set.
    QNetworkReply *getUserAccessTokens(QUrl accessTokenEndpoint);

    int lastError() const;
    // Whether a temporary token waits for its verifier: the authorization
    // page has been granted a token and no access token has been traded yet.
    bool hasTemporaryToken() const;

    // While requestReady() is being emitted: the reply whose body it carries.
    // Null at any other time.
    QNetworkReply *replyBeingRead() const;

signals:
    void requestReady(QByteArray networkReply);
    void temporaryTokenReceived(QString oauth_token, QString oauth_token_secret);
    void authorizationReceived(QString oauth_token, QString oauth_verifier);
    void accessTokenReceived(QString oauth_token, QString oauth_token_secret);
    void authorizedRequestDone();
    // The opener given the authorization page failed: no browser showed it.
    void pageNotOpened(QUrl page);
    // After a finished reply has been read: the reply (still alive) and its body.
    void replyFinished(QNetworkReply *reply, QByteArray body);

public slots:
    // The verifier (PIN) that the user typed for the temporary token held here.
    void onVerificationReceived1(QString verifier);
    void onRequestReplyReceived(QNetworkReply *reply);
    void slotError(QNetworkReply::NetworkError error);

private:
    // Remembers a reply until it is destroyed, so that its address can never
    // be mistaken for a later reply's.
    void track(QNetworkReply *reply);
    void forget(QNetworkReply *reply);
    // Takes a reply's body as it arrives and cuts the reply off once the body
    // is known to pass maxReplyBodyBytes.
    void readBodyWithinCeiling(QNetworkReply *reply);

    QPointer<QNetworkAccessManager> network;
    QHash<QNetworkReply *, int> pendingRequestTypes; // replies sent here, by request type
    QSet<QNetworkReply *> trackedReplies;            // watched for destruction
    QSet<QNetworkReply *> handledReplies;            // already read by onRequestReplyReceived
    QHash<QNetworkReply *, QByteArray> bodiesRead;   // what replies sent here have delivered so far
    QNetworkReply *readingReply = nullptr;
    int error = NoError;
    bool handleUserAuthorization = false;
    QString consumerKey;
    QString consumerSecretKey;
    int exchangeTimeoutMs = 0;
    QString temporaryToken;
    QString temporaryTokenSecret;
    QString verifier;
};
