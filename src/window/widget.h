// SPDX-License-Identifier: MIT
#pragma once

#include "oauth/kqoauthrequest.h"

#include <QByteArray>
#include <QKeySequence>
#include <QList>
#include <QNetworkProxy>
#include <QSslError>
#include <QString>
#include <QUrl>
#include <QWidget>

class KQOAuthManager;
class QNetworkReply;
class QSettings;
class QShortcut;
class WidgetDomain;
class WidgetForm;

// The one window of the client. The bodies of its slots live under src/window/,
// in the subfolder of their subsystem (window/auth, window/net, window/stream,
// window/timeline, window/commands, window/app); the comment above each slot
// names its file. The decisions they use live in the layers below
// (docs/architecture.md).
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Sees the chord's keys wherever the focus is in the window, before a
    // text field or list takes them (window/commands/chordkeys.cpp)
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    // The map of the window: above each slot, what the user does or what
    // arrives, and the file that holds its body. Controls are named by the
    // labels the window shows.

    // The request token arrives: opens the authorization page (window/auth/authorization.cpp)
    void onTemporaryTokenReceived(QString token, QString tokenSecret);
    // The manager has the PIN: asks for the access token (window/auth/authorization.cpp)
    void onAuthorizationReceived(QString token, QString verifier);
    // The access token pair arrives: stores it, asks for own posts (window/auth/authorization.cpp)
    void onAccessTokenReceived(QString token, QString tokenSecret);
    // A signed request has been sent: a debug line (window/auth/authorization.cpp)
    void onAuthorizedRequestDone();
    // A token reply's body arrives: a debug line without secrets (window/auth/authorization.cpp)
    void onRequestReady(QByteArray response);
    // A portion of the stream arrives: frames it into the timeline list (window/timeline/streamreader.cpp)
    void onRequestReadyTimeline(QByteArray response);
    // The own posts arrive: fill the "Latest 10" and "Latest 130" tables (window/timeline/ownposts.cpp)
    void onRequestReadyOwnPosts(QByteArray response);
    // The stream reply has bytes waiting: reads one paced portion (window/timeline/streamreader.cpp)
    void onReadyRead();
    // A command button (in "ctrl+") or its chord is pressed: posts its text (window/net/posting.cpp)
    void sendTweet(QString tweet);
    // A TLS fault on any request: reported once per fault (window/net/requests.cpp)
    void receiveSSLError(QNetworkReply *reply, QList<QSslError> errors);
    // Any reply finishes: its body goes to onRequestReadyOwnPosts (window/timeline/ownposts.cpp)
    void t(QNetworkReply *r);
    // "認証しろこのポンコツが！" (authorize) pressed: asks for a request token (window/auth/authorization.cpp)
    void on_pushButton_clicked();
    // "通信隊に連絡して…" (stream) pressed, or the first reply finished: opens the stream (window/stream/streaming.cpp)
    void on_pushButton_2_clicked();
    // "この手に限る" (PIN submit) pressed: sends the typed PIN (window/app/settingspanels.cpp)
    void on_pushButton_3_clicked();
    // "POST" pressed (or Ctrl+Return in a template field): posts the composer's text (window/net/posting.cpp)
    void on_pushButton_4_clicked();
    // Template field 1 edited: fills placeholder 1 of the buttons (window/commands/templatefields.cpp)
    void on_lineEdit_2_textChanged(QString arg1);
    // Template field 2 edited (window/commands/templatefields.cpp)
    void on_lineEdit_3_textChanged(QString arg1);
    // Template field 3 edited (window/commands/templatefields.cpp)
    void on_lineEdit_4_textChanged(QString arg1);
    // Template field 4 edited (window/commands/templatefields.cpp)
    void on_lineEdit_5_textChanged(QString arg1);
    // Template field 5 edited (window/commands/templatefields.cpp)
    void on_lineEdit_6_textChanged(QString arg1);
    // "プロキシ抜きをしろ" (proxy) pressed: stores and applies the proxy (window/app/settingspanels.cpp)
    void on_pushButton_5_clicked();
    // "設定してくれ、頼む！" (consumer pair) pressed: stores the typed pair (window/app/settingspanels.cpp)
    void on_pushButton_6_clicked();

private:
    // Signed requests and the own posts (window/net/requests.cpp)
    bool prepareRequest(const QUrl &url, KQOAuthRequest::RequestHttpMethod method, KQOAuthRequest::RequestType type);
    bool hasStoredTokens();
    bool loadStoredTokens();
    bool requestOwnPosts();
    bool announceOwnPosts();
    void sendOwnPostsRequest(bool opensStream = true);

    // The stream: opening, ends, return, reconnects (window/stream/streaming.cpp)
    bool executeStreamingRequest(KQOAuthRequest *request);
    void openStream();
    void reconnectStream();
    void reportStreamEnd(QNetworkReply *reply);
    void reportStreamBack(qint64 outageMs);
    void checkStreamAfterSleep(qint64 sleptMs);
    QByteArray authorizationHeader(QList<QByteArray> parameters);

    // Posting and the kept unsent posts (window/net/posting.cpp)
    void postStatus(const QString &status, int keptId);
    void resendKeptPosts();
    void sendQueuedKeptPosts();
    void noteServiceAnswer(QNetworkReply *reply);
    void offerKeptPostsAfterOutage();
    void withdrawPostNotSentOnceNoneKept(int keptCount);
    void announceLostKeptPosts();

    // A bubble's action: the window to the front, or the kept posts sent again (window/frontwindow.cpp)
    void onNotificationAction(const QString &key, const QString &activationToken);

    // Authorization (window/auth/authorization.cpp)
    void reportManagerError(int code);
    void reportPageNotOpened(const QUrl &page);

    // Settings restored at start and the proxy (window/app/settingspanels.cpp)
    void restoreWindowSize();
    void restoreProxy();
    void restoreConsumerKey();
    void applyProxy();

    // Command buttons (window/commands/commandbuttons.cpp)
    void loadCommandButtons();
    void setButtonsEnabled(bool enabled);

    // The command-button grid's reflow (window/app/commandgridreflow.cpp)
    void reflowCommandButtons();

    // Chords and the template fields' shortcuts (window/commands/chordkeys.cpp)
    QString findShortcutText();
    void endChord();
    void configureShortcut(QShortcut *shortcut, QKeySequence sequence, Qt::ShortcutContext context);
    void createTemplateShortcuts();

    // Template fields (window/commands/templatefields.cpp)
    void replaceTemplateField(int number, QString text);

    WidgetForm *ui;
    KQOAuthManager *oauthManager;
    KQOAuthRequest *oauthRequest;
    QSettings *verificationSettings;
    QSettings *keySettings;
    QSettings *sizeSettings;
    QNetworkProxy *proxy;
    QString consumerKey;
    QString consumerSecretKey;
    WidgetDomain *domain;
};
