/*
 * Gathers in one QWidget the slots for the OAuth steps, for network replies and for form input,
 * with private helpers that prepare requests, open and reopen a stream and restore settings. Work
 * moves from slot to slot as signals arrive. The slots and helpers share the manager, request,
 * settings and key members declared at the end, so a change to one of those can reach several
 * subsystems.
 */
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

// Declarations are enough for types used here only through pointers. KQOAuthRequest is included in
// full because prepareRequest names its nested enums.
class KQOAuthManager;
class QNetworkReply;
class QSettings;
class QShortcut;
class WidgetDomain;
class WidgetForm;

// The one window of the client. Each subsystem's slots are implemented in the
// folder of that subsystem: src/auth, src/net, src/timeline and src/commands.
class Widget : public QWidget
{
    Q_OBJECT

public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

protected:
    // Qt passes a key event up to the window only when the focused child did not accept it.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Comes for resizes made by the program as well as by the user.
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onTemporaryTokenReceived(QString token, QString tokenSecret);
    void onAuthorizationReceived(QString token, QString verifier);
    void onAccessTokenReceived(QString token, QString tokenSecret);
    void onAuthorizedRequestDone();
    // This slot and the next two share one signature, so a connection to the wrong one still
    // compiles.
    void onRequestReady(QByteArray response);
    void onRequestReadyTimeline(QByteArray response);
    void onRequestReadyOwnPosts(QByteArray response);
    void onReadyRead();
    void sendTweet(QString tweet);
    void receiveSSLError(QNetworkReply *reply, QList<QSslError> errors);
    void t(QNetworkReply *r);
    // Names of the form on_object_signal are what Qt's connectSlotsByName matches; renaming a slot
    // or its form object breaks such a connection without a compile error.
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();
    void on_pushButton_4_clicked();
    void on_lineEdit_2_textChanged(QString arg1);
    void on_lineEdit_3_textChanged(QString arg1);
    void on_lineEdit_4_textChanged(QString arg1);
    void on_lineEdit_5_textChanged(QString arg1);
    void on_lineEdit_6_textChanged(QString arg1);
    void on_pushButton_5_clicked();
    void on_pushButton_6_clicked();

private:
    // Service requests (src/net)
    bool prepareRequest(const QUrl &url, KQOAuthRequest::RequestHttpMethod method,
                        KQOAuthRequest::RequestType type);
    bool hasStoredTokens();
    bool loadStoredTokens();
    bool requestOwnPosts();
    bool announceOwnPosts();
    void sendOwnPostsRequest();
    bool executeStreamingRequest(KQOAuthRequest *request);
    void openStream();
    void reconnectStream();
    void reportStreamEnd(QNetworkReply *reply);
    void reportStreamBack();
    QByteArray authorizationHeader(QList<QByteArray> parameters);
    void applyProxy();

    // Authorization (src/auth)
    void reportManagerError(int code);

    // Settings (src/app)
    void restoreWindowSize();
    void restoreProxy();
    void restoreConsumerKey();

    // Command buttons, chords and template fields (src/commands, src/app)
    void loadCommandButtons();
    void reflowCommandButtons();
    QString findShortcutText();
    void setButtonsEnabled(bool enabled);
    void configureShortcut(QShortcut *shortcut, QKeySequence sequence, Qt::ShortcutContext context);
    void createTemplateShortcuts();
    void replaceTemplateField(int number, QString text);

    // These pointers have no initializer, so they hold no usable value until the constructor sets
    // them.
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
