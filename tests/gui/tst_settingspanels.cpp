// SPDX-License-Identifier: MIT
// The settings files beside the program and the three panels that write them.
#include "app/windowsizememory.h"
#include "net/serviceconfig.h"
#include "support/appfiles.h"
#include "support/debugcapture.h"
#include "support/fakehttpserver.h"
#include "support/oauthheader.h"
#include "support/scopedoverride.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A mask for permissions(): the result of & is empty when the owner alone has access. Mode 0600
// leaves nothing, 0644 leaves ReadGroup and ReadOther.
QFileDevice::Permissions groupAndOthers()
{
    return QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
}

// Saves a proxy password on the proxy panel and "1234567" as the number:
// one secret for each settings file.
// An authorization under way: an in-process stand-in of the service gave a
// temporary token and the page went to a recorded "browser", so that a PIN
// typed now counts. The service configuration is put back when it ends.
class AuthorizationUnderWay
{
public:
    // Presses the authorize button and runs the event loop until the page's address reaches the
    // recorder. Returns false if that takes more than ten seconds. The object must outlive the
    // submitting of the PIN, since its end takes the server and the configuration away.
    bool begin(Widget &window)
    {
        server.replies.insert("/oauth/request_token",
                              {200, "oauth_token=tmpToken&oauth_token_secret=tmpSecret&oauth_callback_confirmed=true"});
        *config = ServiceConfig{server.url(), server.url(), QStringLiteral("ConsumerKey12345678901"),
                                QStringLiteral("ConsumerSecret0123456789012345678901234567")};
        authorizeButton(window)->click();
        return QTest::qWaitFor([this] { return !browser.urls.isEmpty(); }, 10000);
    }

private:
    // Members are destroyed in reverse order: the configuration is put back first, then the
    // recorder goes, and the server goes last.
    FakeHttpServer server;
    UrlRecorder browser;
    ScopedOverride<ServiceConfig> config{serviceConfig()};
};

// Leaves one known text in each file: the password in size.ini, the number in verification.ini.
// The files may be written after this returns, so callers wait for the text or let the window end.
void savePasswordAndNumber(Widget &window, const QString &password)
{
    AuthorizationUnderWay authorization;
    QVERIFY(authorization.begin(window));
    proxyHostField(window)->setText(QStringLiteral("proxy.example"));
    proxyPasswordField(window)->setText(password);
    proxyButton(window)->click();
    QLineEdit *number = pinField(window);
    // The opened page was awaited, not the opening of the field, so field and button are enabled
    // by hand before the click.
    number->setEnabled(true);
    pinSubmitButton(window)->setEnabled(true);
    number->setText(QStringLiteral("1234567"));
    pinSubmitButton(window)->click();
}

// An HTTP proxy that asks for credentials once and records what reaches it.
class RecordingProxy : public QObject
{
public:
    // Port 0 lets the system pick a free port, which port() then tells. A test that needs a
    // certain number passes it and has to cope with false when it is taken.
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
    // The first line of each request head in order of arrival, those answered with 407 included.
    QList<QByteArray> requestLines;
    // The values of the Proxy-Authorization headers, scheme included; a request without one adds
    // nothing here.
    QList<QByteArray> credentials;

    RecordingProxy()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // The socket is also the context object, so the connection ends when the socket is
                // deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request head may arrive in pieces, so the bytes are gathered per socket
                    // until the blank line that ends the head is there.
                    buffers[socket] += socket->readAll();
                    QByteArray &buffer = buffers[socket];
                    // A loop, because one read may bring more than one head. Nothing in it adds to
                    // the hash, so the reference to the buffer stays valid.
                    while (buffer.contains("\r\n\r\n")) {
                        const qsizetype end = buffer.indexOf("\r\n\r\n");
                        const QList<QByteArray> lines = buffer.left(end).split('\n');
                        // The four bytes of the separator go too, otherwise the next head would
                        // begin with them.
                        buffer.remove(0, end + 4);
                        // Splitting at "\n" leaves a "\r" at the end of a line, which trimmed()
                        // removes.
                        requestLines.append(lines.first().trimmed());
                        QByteArray authorization;
                        for (const QByteArray &line : lines)
                            if (line.toLower().startsWith("proxy-authorization:"))
                                authorization = line.mid(line.indexOf(':') + 1).trimmed();
                        // The empty body and the connection left open let the client repeat its
                        // request with credentials on the same socket.
                        if (authorization.isEmpty()) {
                            socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                          "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
                        } else {
                            // With credentials the request has shown all that the tests look at.
                            // The 403 ends it here, so no tunnel is opened and nothing is passed
                            // on to the host it names.
                            credentials.append(authorization);
                            socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                            socket->disconnectFromHost();
                        }
                    }
                });
            }
        });
    }

private:
    QTcpServer server;
    // The bytes of a head that is not complete yet, by the socket they came from.
    QHash<QTcpSocket *, QByteArray> buffers;
};

// Calls back for each event of a type that reaches an object, before the
// object itself handles it, until stopped.
class EventWatch : public QObject
{
public:
    // The filter is in place from construction on. The callback runs inside event delivery and
    // gets the event itself, which is valid for the length of the call, so it has to copy what it
    // wants to keep.
    EventWatch(QObject *watched, QEvent::Type type, std::function<void(QEvent *)> seen)
        : watched(watched),
          type(type),
          seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }
    // After this the callback is not run again, while the object can stay in scope.
    void stop() { watched->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == watched && event->type() == type)
            seen(event);
        // False lets the event go on to the watched object, so watching does not change what the
        // window does.
        return false;
    }

private:
    QObject *watched;
    QEvent::Type type;
    std::function<void(QEvent *)> seen;
};

} // namespace

// Most tests work in two halves: a first window is filled in through its panels or finds a
// prepared file, then the file itself or a second window shows what was kept. Windows read their
// files when they are built, so a file is written before its window. A window's last writes come
// when it is destroyed, so many first windows live in a block of their own.
class SettingsPanelsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Requests are only sent with a consumer pair; the deployment default is empty.
        config->consumerKey = QStringLiteral("TestConsumerKey0000001");
        config->consumerSecret = QStringLiteral("TestConsumerSecret");
    }
    // Files left by one row would be read by the next window, so they are removed before and after
    // each row.
    void init() { removeAppFiles(); }
    void cleanup() { removeAppFiles(); }

    void firstStartOpensAt200AndSavesOnlyAUserResize();
    void shownAgainAfterHidingSavesNoSizeOfItsOwn();
    void storedSizeIsRestored_data();
    void storedSizeIsRestored();
    void unshowableStoredSizeIsClampedForThisRunOnly_data();
    void unshowableStoredSizeIsClampedForThisRunOnly();
    void numberIsShownOnlyWithExactlyThreeKeys_data();
    void numberIsShownOnlyWithExactlyThreeKeys();
    void numberSubmitStoresWhatWasTyped_data();
    void numberSubmitStoresWhatWasTyped();
    void proxyPanelRoundTrips_data();
    void proxyPanelRoundTrips();
    void olderEscapedHostNameIsRead();
    void consumerPanelRoundTrips();
    void consumerPanelPairSignsOnlyWhenComplete_data();
    void consumerPanelPairSignsOnlyWhenComplete();
    void filesStayOwnerOnlyAcrossRewrites();
    void hostileSettingsPathsAreLeftUntouched_data();
    void hostileSettingsPathsAreLeftUntouched();
    void savedProxyCarriesTheRequests();
    void restoredProxyCarriesTheStartupRequest();

private:
    // Lasts for the whole class, so the consumer pair set in initTestCase() holds for all tests.
    // Tests that need another service address lay a second override over it and take it off again.
    ScopedOverride<ServiceConfig> config{serviceConfig()};
};

void SettingsPanelsTest::firstStartOpensAt200AndSavesOnlyAUserResize()
{
    {
        // The block ends the window before the file is read below, so a save still pending after
        // the last resize has been written.
        Widget window;
        QCOMPARE(window.size(), QSize(200, 200));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(200, 200));
        // Showing the window is no size of the user's.
        QTest::qWait(0);
        // The key must be missing altogether: a stored 200 would mean that showing the window
        // counted as a choice of the user's.
        QVERIFY(!QSettings(appFilePath("size.ini"), QSettings::IniFormat).contains("size/width"));
        window.resize(300, 250);
    }
    QSettings stored(appFilePath("size.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("size/width").toInt(), 300);
    QCOMPARE(stored.value("size/height").toInt(), 250);
}

void SettingsPanelsTest::shownAgainAfterHidingSavesNoSizeOfItsOwn()
{
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(300, 250);
    // The expression is evaluated anew on each poll, so a new QSettings looks at the file each
    // time. Waiting here also makes sure that this save is over before the window is hidden.
    QTRY_COMPARE(QSettings(appFilePath("size.ini"), QSettings::IniFormat).value("size/width").toInt(), 300);
    window.hide();

    // Showing it again resizes it (the nudge that lays it out): the size
    // memory is asked about each of those resizes as they reach the window,
    // and saves none. The nudge ends at the size it began with, so the file
    // cannot tell.
    auto *memory = window.findChild<WindowSizeMemory *>(QStringLiteral("windowSizeMemory"));
    QVERIFY(memory);
    QList<QPair<QSize, bool>> asked;
    // The filter sees a resize before the window handles it, so the memory is asked in the state
    // it has when the resize arrives.
    EventWatch watch(&window, QEvent::Resize, [&](QEvent *event) {
        const QSize size = static_cast<QResizeEvent *>(event)->size();
        asked.append({size, memory->saves(size)});
    });
    window.show();
    // Stopped right after show(), so the later resizes, which are to be saved, do not get into the
    // list.
    watch.stop();
    // Without this check an empty list would let the loop below pass without having tested
    // anything.
    QVERIFY(!asked.isEmpty());
    for (const auto &[size, saved] : std::as_const(asked))
        QVERIFY2(!saved, qPrintable(QStringLiteral("%1x%2 saved").arg(size.width()).arg(size.height())));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(300, 250));

    // The user's resizes after it are saved again.
    window.resize(320, 260);
    QTRY_COMPARE(QSettings(appFilePath("size.ini"), QSettings::IniFormat).value("size/width").toInt(), 320);
}

void SettingsPanelsTest::storedSizeIsRestored_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size");
    QTest::newRow("width and height") << QByteArray("[size]\nwidth=640\nheight=480\n") << QSize(640, 480);
    // The stored height of 480 is dropped as well: without a width the whole size counts as not
    // stored. The reverse case, a width without a height, keeps the width (see "no height" below).
    QTest::newRow("no width: default") << QByteArray("[size]\nheight=480\n") << QSize(200, 200);
}

void SettingsPanelsTest::storedSizeIsRestored()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);
    writeAppFile("size.ini", file);
    Widget window;
    QCOMPARE(window.size(), size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A restored size must not stop the memory from saving: the next resize still has to reach the
    // file.
    window.resize(700, 500);
    QTRY_COMPARE(QSettings(appFilePath("size.ini"), QSettings::IniFormat).value("size/width").toInt(), 700);
}

void SettingsPanelsTest::unshowableStoredSizeIsClampedForThisRunOnly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("widthFillsTheScreen");
    QTest::addColumn<bool>("heightFillsTheScreen");
    // The two dimensions are judged separately: the width is cut to the screen's, while the
    // negative height gives the default of 200.
    QTest::newRow("largest int width, negative height")
        << QByteArray("[size]\nwidth=2147483647\nheight=-5\n") << true << false;
    // Neither dimension fills the screen, so the expected size is the stored 300 by the default
    // 200.
    QTest::newRow("no height") << QByteArray("[size]\nwidth=300\n") << false << false;
    QTest::newRow("both far beyond the screen") << QByteArray("[size]\nwidth=99999\nheight=99999\n") << true << true;
}

void SettingsPanelsTest::unshowableStoredSizeIsClampedForThisRunOnly()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, widthFillsTheScreen);
    QFETCH(bool, heightFillsTheScreen);
    writeAppFile("size.ini", file);
    QSize shown;
    {
        Widget window;
        const QSize available = window.screen()->availableGeometry().size();
        // 300 and 200 stand for the dimensions that are not cut: 300 is the width stored in the
        // "no height" row, 200 the default height.
        const QSize expected(widthFillsTheScreen ? available.width() : 300,
                             heightFillsTheScreen ? available.height() : 200);
        QCOMPARE(window.size(), expected);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Compared again after showing, since showing the window resizes it for a moment and must
        // bring it back to the clamped size.
        QCOMPARE(window.size(), expected);
        shown = window.size();
    }
    // The clamped size served this run only: a larger screen at the next
    // start gets the stored size back. This one is clamped the same way again.
    QCOMPARE(readAppFile("size.ini"), file);
    Widget again;
    QCOMPARE(again.size(), shown);
}

void SettingsPanelsTest::numberIsShownOnlyWithExactlyThreeKeys_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    QTest::newRow("number and both tokens")
        << QByteArray("[General]\nnumber=1234567\noauth_token=t\noauth_token_secret=s\n") << "1234567";
    // The number is shown as a sign of a finished authorization, so without both tokens the field
    // stays empty.
    QTest::newRow("number alone") << QByteArray("[General]\nnumber=1234567\n") << "";
    // The count must be exact: the three expected keys are all there, and one more is enough to
    // leave the field empty.
    QTest::newRow("a fourth key") << QByteArray(
        "[General]\nnumber=1234567\noauth_token=t\noauth_token_secret=s\nextra=1\n")
                                  << "";
    // The file holds the number as plain UTF-8 bytes, without escapes.
    QTest::newRow("Japanese number") << QByteArray(
        "[General]\nnumber=\xe7\x95\xaa\xe5\x8f\xb7\noauth_token=t\noauth_token_secret=s\n")
                                     << QString::fromUtf8("番号");
}

void SettingsPanelsTest::numberIsShownOnlyWithExactlyThreeKeys()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    writeAppFile("verification.ini", file);
    Widget window;
    QCOMPARE(pinField(window)->text(), shown);
    // The field is closed after start-up whether or not it shows a number, which is why other
    // tests enable it before typing.
    QVERIFY(!pinField(window)->isEnabled());
}

void SettingsPanelsTest::numberSubmitStoresWhatWasTyped_data()
{
    QTest::addColumn<QString>("typed");
    // Nothing is checked or trimmed on submit: an empty text is stored as an empty number and
    // blanks at either end are kept.
    QTest::newRow("empty") << "";
    QTest::newRow("blanks kept") << " 123 ";
    QTest::newRow("Japanese") << QString::fromUtf8("番号");
}

void SettingsPanelsTest::numberSubmitStoresWhatWasTyped()
{
    QFETCH(QString, typed);
    {
        Widget window;
        // Declared after the window, so the configuration is put back and the server gone before
        // the window is destroyed.
        AuthorizationUnderWay authorization;
        QVERIFY(authorization.begin(window));
        QLineEdit *number = pinField(window);
        QPushButton *submit = pinSubmitButton(window);
        number->setEnabled(true);
        submit->setEnabled(true);
        number->setText(typed);
        submit->click();
        // Checked without waiting: the click itself closes both controls, before any answer from
        // the service can be handled.
        QVERIFY(!number->isEnabled());
        QVERIFY(!submit->isEnabled());
    }
    QSettings stored(appFilePath("verification.ini"), QSettings::IniFormat);
    // A missing key also reads back as an empty string, so for the empty row this check alone
    // shows that something was stored.
    QVERIFY(stored.contains("number"));
    QCOMPARE(stored.value("number").toString(), typed);
    // Holds for the Japanese row alone. It looks at the raw bytes, because reading through
    // QSettings would give the same text for an escaped value.
    if (!typed.isEmpty() && typed.at(0).unicode() > 0x7f)
        QVERIFY(readAppFile("verification.ini").contains(typed.toUtf8()));
}

void SettingsPanelsTest::proxyPanelRoundTrips_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("ordinary") << "proxy.example"
                              << "3128";
    // A text that is no usable port number is not corrected in the file or the field, so the user
    // finds what was typed.
    QTest::newRow("port beyond 16 bits kept as typed") << "proxy.example"
                                                       << "70000";
    QTest::newRow("letters in the port kept as typed") << "proxy.example"
                                                       << "abc";
    QTest::newRow("Japanese host") << QString::fromUtf8("代理サーバ.example") << "8080";
}

void SettingsPanelsTest::proxyPanelRoundTrips()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    // The comma, semicolon and equals sign all mean something in an INI file: unquoted, a comma
    // splits a value into a list and a semicolon starts a comment. The password comes back whole
    // only if it is quoted on writing.
    const QString password = QStringLiteral("p@ss, word; =x");
    {
        Widget window;
        proxyHostField(window)->setText(host);
        proxyPortField(window)->setText(port);
        proxyUserField(window)->setText(QStringLiteral("someone"));
        proxyPasswordField(window)->setText(password);
        proxyButton(window)->click();
    }
    QSettings stored(appFilePath("size.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("proxy/hostName").toString(), host);
    // Compared as text: toInt() would turn "abc" into 0 and hide what was stored.
    QCOMPARE(stored.value("proxy/port").toString(), port);

    // Built after the first window is gone, so its fields can be filled from the file alone.
    Widget again;
    QCOMPARE(proxyHostField(again)->text(), host);
    QCOMPARE(proxyPortField(again)->text(), port);
    QCOMPARE(proxyUserField(again)->text(), QStringLiteral("someone"));
    QCOMPARE(proxyPasswordField(again)->text(), password);
    // A restored password must be masked just as a typed one is.
    QCOMPARE(proxyPasswordField(again)->echoMode(), QLineEdit::Password);
}

void SettingsPanelsTest::olderEscapedHostNameIsRead()
{
    // Older clients wrote characters above U+007F as \x escapes.
    writeAppFile("size.ini", "[proxy]\nhostName=\\x4ee3\\x7406.example\nport=8080\nuser=\npassword=\n");
    Widget window;
    // The doubled backslashes in the source put the escapes into the file as plain characters, so
    // it is the window's reading that has to turn them into the two letters.
    QCOMPARE(proxyHostField(window)->text(), QString::fromUtf8("代理.example"));
}

void SettingsPanelsTest::consumerPanelRoundTrips()
{
    {
        Widget window;
        consumerKeyField(window)->setText(QStringLiteral("K1234567890123456789012"));
        consumerSecretField(window)->setText(QStringLiteral("S123"));
        consumerPairButton(window)->click();
    }
    // A new window shows that the pair was stored and not just held by the panel that took it.
    Widget again;
    QCOMPARE(consumerKeyField(again)->text(), QStringLiteral("K1234567890123456789012"));
    QCOMPARE(consumerSecretField(again)->text(), QStringLiteral("S123"));
}

void SettingsPanelsTest::consumerPanelPairSignsOnlyWhenComplete_data()
{
    QTest::addColumn<QString>("panelKey");
    QTest::addColumn<QString>("panelSecret");
    QTest::addColumn<bool>("panelSigns");
    QTest::newRow("both fields") << "PanelConsumerKey000001"
                                 << "PanelConsumerSecret" << true;
    // One field alone leaves the deployment pair in force.
    QTest::newRow("key alone") << "PanelConsumerKey000001"
                               << "" << false;
    // Even with a secret in the panel the deployment pair signs, key and secret together: the two
    // sources are not mixed.
    QTest::newRow("secret alone") << ""
                                  << "PanelConsumerSecret" << false;
}

void SettingsPanelsTest::consumerPanelPairSignsOnlyWhenComplete()
{
    QFETCH(QString, panelKey);
    QFETCH(QString, panelSecret);
    QFETCH(bool, panelSigns);
    FakeHttpServer server;
    // Changes the service address on top of the class-wide override and leaves the consumer pair
    // from initTestCase() in place, which is the pair expected when the panel is incomplete. It is
    // declared before the window, so it outlives it.
    ScopedOverride pointed(serviceConfig());
    pointed->apiBase = server.url();

    Widget window;
    consumerKeyField(window)->setText(panelKey);
    consumerSecretField(window)->setText(panelSecret);
    consumerPairButton(window)->click();
    // The request-token request is signed with the consumer pair alone.
    authorizeButton(window)->click();
    // Exactly one request, so first() below is the one the click caused.
    QTRY_COMPARE(server.receivedFor("/oauth/request_token").size(), 1);

    const ReceivedRequest sent = server.receivedFor("/oauth/request_token").first();
    oauth1::ParameterList items;
    QVERIFY(parseAuthorizationHeader(sent.headers.value("authorization"), &items));
    // The header shows which key was named, the signature which secret was used. Both are needed,
    // since a key from one pair with the secret of the other would pass either check alone.
    QCOMPARE(headerValue(items, QStringLiteral("oauth_consumer_key")), panelSigns ? panelKey : pointed->consumerKey);
    QVERIFY(signatureMatches(sent, server.url(QStringLiteral("/oauth/request_token")),
                             panelSigns ? panelSecret : pointed->consumerSecret, QString()));
}

void SettingsPanelsTest::filesStayOwnerOnlyAcrossRewrites()
{
    Widget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    savePasswordAndNumber(window, QStringLiteral("secret"));

    // Waits for the text before looking at the mode, so that the mode checked is that of a file
    // already holding the secret.
    QTRY_VERIFY(readAppFile("size.ini").contains("secret"));
    QTRY_VERIFY(readAppFile("verification.ini").contains("1234567"));
    for (const char *name : {"size.ini", "verification.ini"})
        QCOMPARE(QFile(appFilePath(name)).permissions() & groupAndOthers(), QFileDevice::Permissions());

    // A rewrite replaces the file through a temporary copy: the mode must survive it.
    window.resize(333, 222);
    // 333 is found in the file once the rewrite is done; looking at the mode earlier could test
    // the old file again.
    QTRY_VERIFY(readAppFile("size.ini").contains("333"));
    QCOMPARE(QFile(appFilePath("size.ini")).permissions() & groupAndOthers(), QFileDevice::Permissions());
}

void SettingsPanelsTest::hostileSettingsPathsAreLeftUntouched_data()
{
    QTest::addColumn<QString>("attack");
    QTest::addColumn<QString>("sizeReason");
    QTest::addColumn<QString>("verificationReason");
    // The reasons are the ends of the debug lines expected for size.ini and for verification.ini,
    // word for word.
    QTest::newRow("links to FIFOs") << "fifos"
                                    << "a link to a FIFO"
                                    << "a link to a FIFO";
    QTest::newRow("links to someone else's files") << "others"
                                                   << "a link to a file of another user"
                                                   << "a link to a file of another user";
    // The two names are tried in different ways here: size.ini is a link to a device node,
    // verification.ini a directory itself, without a link.
    QTest::newRow("a link to a device node, a directory") << "device"
                                                          << "a link to a device"
                                                          << "a directory";
}

void SettingsPanelsTest::hostileSettingsPathsAreLeftUntouched()
{
    QFETCH(QString, attack);
    QFETCH(QString, sizeReason);
    QFETCH(QString, verificationReason);
    // The targets live in a scratch folder; only the names beside the program point there.
    QTemporaryDir scratch;
    const QString sizeTarget = scratch.filePath(QStringLiteral("size-target"));
    const QString verificationTarget = scratch.filePath(QStringLiteral("verification-target"));
    const bool root = ::geteuid() == 0;
    // One row makes a directory of this name, and the guard removes it on early returns too. Where
    // the name is a link to something that is no directory, there is nothing for it to do.
    auto cleanUp = qScopeGuard([] { QDir(appFilePath("verification.ini")).removeRecursively(); });
    if (attack == QLatin1String("fifos")) {
        // Opening a FIFO for reading blocks until a writer comes, so a window that simply opened
        // its settings would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(sizeTarget).constData(), 0644), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(verificationTarget).constData(), 0644), 0);
    } else if (attack == QLatin1String("others")) {
        if (!root)
            QSKIP("giving files to another user needs root");
        // The contents are valid settings on purpose. Had they been read, the window would open at
        // 640x480 and show the number 1 instead of 200x200 and an empty field.
        for (const auto &[target, content] :
             {std::pair{sizeTarget, QByteArray("[size]\nwidth=640\nheight=480\n")},
              std::pair{verificationTarget,
                        QByteArray("[General]\nnumber=1\noauth_token=t\noauth_token_secret=s\n")}}) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
            // The test runs as root in this row, so any other owner makes it a file of another
            // user.
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
        }
    } else {
        if (!root || ::mknod(QFile::encodeName(sizeTarget).constData(), S_IFCHR | 0644, makedev(1, 3)) != 0)
            QSKIP("creating a device node needs root");
    }
    QVERIFY(QFile::link(sizeTarget, appFilePath("size.ini")));
    if (attack == QLatin1String("device"))
        QVERIFY(QDir().mkdir(appFilePath("verification.ini")));
    else
        QVERIFY(QFile::link(verificationTarget, appFilePath("verification.ini")));

    // Takes what a write could change: the inode number shows a file replaced by a new one, the
    // content one written in place; mode, device number and owner show a change of kind or of
    // rights.
    auto stateOf = [](const QString &path) {
        struct stat status = {};
        ::stat(QFile::encodeName(path).constData(), &status);
        QFile file(path);
        // Only a regular file is opened. Reading the FIFO would block the test itself, so the
        // other kinds are compared without content.
        const QByteArray content =
            S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        return std::make_tuple(status.st_ino, status.st_mode, status.st_rdev, status.st_uid, content);
    };
    // Taken before the window exists, so reading at start-up is covered as well as writing.
    const auto sizeBefore = stateOf(sizeTarget);
    const auto verificationBefore =
        stateOf(attack == QLatin1String("device") ? appFilePath("verification.ini") : verificationTarget);
    DebugCapture debug;
    {
        Widget window;
        // Neither file was read: the first-start size, no number.
        QCOMPARE(window.size(), QSize(200, 200));
        QVERIFY(pinField(window)->text().isEmpty());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Makes the window want to write both files; the resize below asks for size.ini once more.
        savePasswordAndNumber(window, QStringLiteral("mine"));
        window.resize(333, 222);
        // The writes the settings objects ask for from the event loop, then
        // the last ones when the window goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    // The block above has ended the window, so its last attempts to write are covered too.
    QVERIFY(stateOf(sizeTarget) == sizeBefore);
    QVERIFY(stateOf(attack == QLatin1String("device") ? appFilePath("verification.ini") : verificationTarget)
            == verificationBefore);
    // The quotes are part of the line, as QDebug prints a QString in them. Filling both markers in
    // one arg() call keeps a percent sign in the path from being taken for a marker.
    const QString line = QStringLiteral("Settings file not written, its values stay in memory only: \"%1\" \"%2\"");
    // A count of exactly one: several writes to size.ini were asked for, but the user is told once
    // per file.
    QCOMPARE(debug.count(line.arg(appFilePath("size.ini"), sizeReason)), 1);
    QCOMPARE(debug.count(line.arg(appFilePath("verification.ini"), verificationReason)), 1);
}

void SettingsPanelsTest::savedProxyCarriesTheRequests()
{
    RecordingProxy proxy;
    QVERIFY(proxy.listen());
    Widget window;
    proxyHostField(window)->setText(QStringLiteral("127.0.0.1"));
    // The port the system picked, typed in as a user would type it.
    proxyPortField(window)->setText(QString::number(proxy.port()));
    proxyUserField(window)->setText(QStringLiteral("someone"));
    proxyPasswordField(window)->setText(QStringLiteral("pass word"));
    // The proxy must hold for the running window: the request sent by the next click already has
    // to go through it.
    proxyButton(window)->click();

    // Starting an authorization sends the request-token request.
    authorizeButton(window)->click();
    QTRY_VERIFY(!proxy.requestLines.isEmpty());
    // The service address is the default here, as initTestCase() sets the consumer pair alone. A
    // request over HTTPS reaches a proxy as CONNECT with host and port.
    QVERIFY2(proxy.requestLines.first().startsWith("CONNECT api.twitter.com:443"), proxy.requestLines.first());
    QTRY_VERIFY(!proxy.credentials.isEmpty());
    // Basic credentials are user and password joined by a colon, in Base64. The blank in the
    // password has to arrive unchanged.
    QCOMPARE(proxy.credentials.first(), QByteArray("Basic " + QByteArray("someone:pass word").toBase64()));
}

void SettingsPanelsTest::restoredProxyCarriesTheStartupRequest()
{
    // 70000 typed into the port field means port 4464.
    RecordingProxy proxy;
    // The port cannot be left to the system as in the test above: a port number is 16 bits wide,
    // and 70000 - 65536 = 4464 is what remains of the typed value.
    if (!proxy.listen(4464))
        QSKIP("port 4464 is taken on this machine");
    writeAppFile("size.ini", "[proxy]\nhostName=127.0.0.1\nport=70000\nuser=u\npassword=p\n");
    // With both tokens stored the window sends a request at start-up by itself, so no button is
    // pressed in this test.
    writeAppFile("verification.ini", "[General]\noauth_token=t\noauth_token_secret=s\n");
    Widget window;
    // A request arriving here proves two things at once: the proxy was in force before the first
    // request, and 70000 was taken as 4464.
    QTRY_VERIFY(!proxy.requestLines.isEmpty());
    QVERIFY2(proxy.requestLines.first().startsWith("CONNECT api.twitter.com:443"), proxy.requestLines.first());
    // Reducing the number for the connection leaves the field as it was typed.
    QCOMPARE(proxyPortField(window)->text(), QStringLiteral("70000"));
}

// Q_OBJECT in a source file needs its moc output included in the same file, after the class.
QTEST_MAIN(SettingsPanelsTest)
#include "tst_settingspanels.moc"
