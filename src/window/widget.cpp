// SPDX-License-Identifier: MIT
#include "window/widget.h"

#include "app/configlookup.h"
#include "app/settingsfiles.h"
#include "app/settingskeys.h"
#include "app/settingslocation.h"
#include "app/unsentposts.h"
#include "app/windowsizememory.h"
#include "base/childobject.h"
#include "base/desktopnotifier.h"
#include "commands/widgetdomain.h"
#include "oauth/kqoauthmanager.h"
#include "stream/streamsession.h"
#include "window/firstpaint.h"
#include "window/notices.h"
#include "window/widgetform.h"

#include <QApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

Widget::Widget(QWidget *parent)
    : QWidget(parent),
      ui(new WidgetForm),
      oauthManager(new KQOAuthManager(parent)),
      oauthRequest(new KQOAuthRequest),
      verificationSettings(new SettingsFile(settingsFolder(), SettingsKey::verificationFile)),
      keySettings(openCommandFile(settingsLocation(), systemConfigFoldersOfProcess())),
      sizeSettings(new SettingsFile(settingsFolder(), SettingsKey::sizeFile)),
      proxy(new QNetworkProxy),
      consumerKey(),
      consumerSecretKey(),
      domain(new WidgetDomain)
{
    // Qt 6 converts 8-bit strings, tr() and the locale as UTF-8 already.
    ui->setupUi(this);
    // The desktop's task switchers and window lists name the window by its title.
    setWindowTitle(QStringLiteral("skirmish"));
    showNotification(unusedSettingsFolderNotice(settingsLocation()));
    // A folder that can no longer be used later on is told as it is found,
    // and withdrawn once it is used again.
    settingsFolderListener() = {[](const DesktopNotification &notice) { showNotification(notice); },
                                [](NotificationKind kind) { withdrawNotification(kind); }};
    // Posts that were not sent in an earlier run are told of once.
    UnsentPosts *unsent = UnsentPosts::of(this);
    showNotification(keptPostsAtStartNotice(unsent->kept(QDateTime::currentDateTimeUtc()), unsent->reading()));
    // "Post not sent" names kept posts: it goes once none is kept any more.
    connect(unsent, &UnsentPosts::keptCountChanged, this, &Widget::withdrawPostNotSentOnceNoneKept);
    connect(NotificationActions::instance(), &NotificationActions::invoked, this, &Widget::onNotificationAction);

    // Settings files are read as UTF-8 by Qt 6; only the top-level key count matters here.
    if (verificationSettings->childKeys().size() == 3)
        ui->lineEdit->setText(verificationSettings->value(SettingsKey::pinNumber).toString());

    auto *network = new QNetworkAccessManager;
    // No request follows a redirect: each carries its Authorization header to
    // the configured host only.
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    oauthManager->setNetworkManager(network);
    connect(oauthManager->networkManager(), &QNetworkAccessManager::sslErrors, this, &Widget::receiveSSLError);
    // The service's answers after an outage offer the kept posts again.
    connect(network, &QNetworkAccessManager::finished, this, &Widget::noteServiceAnswer);

    oauthRequest->setEnableDebugOutput(false);
    connect(oauthManager, &KQOAuthManager::pageNotOpened, this, &Widget::reportPageNotOpened);
    // The network's reachability is listened to only once the stream is lost.
    StreamSession *stream = StreamSession::of(this);
    connect(&stream->supervisor(), &StreamSupervisor::reconnectDue, this, &Widget::reconnectStream);
    connect(&stream->supervisor(), &StreamSupervisor::backAgain, this, &Widget::reportStreamBack);
    connect(&stream->supervisor(), &StreamSupervisor::backAgain, this, &Widget::offerKeptPostsAfterOutage);
    connect(&stream->resumeWatch(), &ResumeWatch::resumed, this, &Widget::checkStreamAfterSleep);

    loadCommandButtons();
    restoreWindowSize();
    restoreProxy();
    restoreConsumerKey();
    applyProxy();
    createTemplateShortcuts();
    // A chord's keys are seen wherever the focus is in the window.
    qApp->installEventFilter(this);
    // The own-posts request is announced now and leaves once the window has
    // painted: building it loads the TLS backend, which the first paint does
    // not need. The stored pair is asked again then, as it may be gone.
    if (announceOwnPosts()) {
        whenFirstPainted(this, [this] {
            if (hasStoredTokens())
                sendOwnPostsRequest();
        });
    }
}

Widget::~Widget()
{
    announceLostKeptPosts();
    // A stream cut off by the teardown below is no end to report or reconnect.
    StreamSession::of(this)->supervisor().cancelReconnect();
    if (QNetworkReply *stream = domain->reply())
        disconnect(stream, nullptr, this, nullptr);
    QNetworkAccessManager *network = oauthManager ? oauthManager->networkManager() : nullptr;
    delete oauthRequest;
    delete oauthManager;
    delete verificationSettings;
    delete ui;
    // Left alive by the steps above and used by nothing once the window is gone.
    delete network;
    delete keySettings;
    delete sizeSettings;
    delete proxy;
    delete domain;
}

namespace {

WindowSizeMemory *sizeMemoryOf(Widget *window)
{
    return findOrMakeChild<WindowSizeMemory>(window, "windowSizeMemory",
                                             [window] { return new WindowSizeMemory(window); });
}

} // namespace

void Widget::showEvent(QShowEvent *)
{
    sizeMemoryOf(this)->showing();
    resize(width() - 1, height());
    resize(width() + 1, height());
    sizeMemoryOf(this)->started(size());
}

void Widget::resizeEvent(QResizeEvent *)
{
    if (sizeMemoryOf(this)->saves(size())) {
        sizeSettings->beginGroup(SettingsKey::sizeGroup);
        sizeSettings->setValue(SettingsKey::width, width());
        sizeSettings->setValue(SettingsKey::height, height());
        sizeSettings->endGroup();
    }
    reflowCommandButtons();
}
