// SPDX-License-Identifier: MIT
// The real client on a virtual X display, read through the desktop's
// accessibility bus (AT-SPI) as a screen reader reads it: every control a user
// can focus or press has a name, and the window and its notifications speak the
// language of the locale it was started in.
#include "support/notificationserver.h"
#include "support/scratchfiles.h"
#include "support/virtualdisplay.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether the accessibility bus that the launcher on the session bus at
// sessionAddress runs takes calls: the launcher gives its address, the bus
// takes a connection, and the registry (started on demand) answers there. A
// client started before that never registers its window, and a reader cannot
// connect.
bool accessibilityBusReady(const QString &sessionAddress)
{
    // Both connections are opened under fixed names and closed before every return: connectToBus
    // hands back an existing connection of the same name, so a retry would otherwise not connect
    // afresh.
    const QString sessionName = QStringLiteral("skirmish-test-session");
    const QString accessibilityName = QStringLiteral("skirmish-test-accessibility");
    QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, sessionName);
    const QDBusMessage address =
        session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                     QDBus::Block, 2000);
    // A session bus that could not be reached, an error reply and a call unanswered after 2000 ms
    // all end here as "not ready yet"; the caller polls again.
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
        QDBusConnection::disconnectFromBus(sessionName);
        return false;
    }
    QDBusConnection accessibility =
        QDBusConnection::connectToBus(address.arguments().constFirst().toString(), accessibilityName);
    bool ready = false;
    if (accessibility.isConnected()) {
        // This call may itself have to get the registry started, so it waits up to 5000 ms. Ping
        // carries no result: a normal reply of any content is enough.
        const QDBusMessage ping = accessibility.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                           QStringLiteral("/org/a11y/atspi/accessible/root"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
            QDBus::Block, 5000);
        ready = ping.type() == QDBusMessage::ReplyMessage;
    }
    QDBusConnection::disconnectFromBus(accessibilityName);
    QDBusConnection::disconnectFromBus(sessionName);
    return ready;
}

// One object of the accessibility tree, read from one line of the reader's dump. The path is kept
// because the later "press" command names its target by it.
struct AccessibleNode
{
    QString path;
    QString role;
    QString name;
    QString description;
    bool focusable = false;
    // Derived rather than read: true when the object's list of actions holds "press" in any letter
    // case.
    bool pressable = false;
};

// Each line of the dump stands alone as a JSON object. A line that does not parse, or the empty
// piece after a final line break, gives an empty object and is skipped; a missing key leaves an
// empty string or false.
QList<AccessibleNode> parseTree(const QByteArray &dump)
{
    QList<AccessibleNode> nodes;
    for (const QByteArray &line : dump.split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.isEmpty())
            continue;
        AccessibleNode node;
        node.path = object.value(QLatin1String("path")).toString();
        node.role = object.value(QLatin1String("role")).toString();
        node.name = object.value(QLatin1String("name")).toString();
        node.description = object.value(QLatin1String("description")).toString();
        node.focusable = object.value(QLatin1String("focusable")).toBool();
        // One match among the actions is enough, and later actions cannot undo it: "SetFocus"
        // followed by "Press" gives true.
        for (const QJsonValue action : object.value(QLatin1String("actions")).toArray())
            node.pressable |= action.toString().compare(QLatin1String("press"), Qt::CaseInsensitive) == 0;
        nodes << node;
    }
    return nodes;
}

// A port that nothing listens on: taken from the system, then given back.
quint16 closedPort()
{
    // Listening without a port number lets the system choose a free one. The port is read while
    // the server still listens; its destructor then closes the socket on return.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The display, the session bus with its notification service and the accessibility bus are started
// once and shared by all data rows, while each row starts a client of its own. The launcher, the
// reader and the client find each other only because all three get the same DISPLAY and session
// bus address.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowAndNotificationSpeakTheLocale_data();
    void windowAndNotificationSpeakTheLocale();

private:
    // Runs the tree reader with the test's event loop running, so the
    // notification service in this process keeps answering meanwhile.
    bool readTree(const QStringList &arguments, QByteArray *output);
    void stop(QProcess &process);

    QProcess xvfb;
    QProcess busLauncher;
    // Stays empty when the virtual display could not be started, which initTestCase checks before
    // anything uses it.
    QString display;
    NotificationServer server;
};

void AccessibilityTest::initTestCase()
{
    // A missing program fails here with its name and the packages to install, instead of as a
    // timeout further on.
    for (const char *program : {"/usr/bin/Xvfb", "/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"})
        QVERIFY2(QFileInfo::exists(QLatin1String(program)),
                 qPrintable(QStringLiteral("%1 is missing (Debian packages xvfb, at-spi2-core, python3-pyatspi: "
                                           "scripts/install-deps)")
                                .arg(QLatin1String(program))));

    display = startVirtualDisplay(xvfb);
    QVERIFY2(!display.isEmpty(), qPrintable(xvfb.errorString()));

    // The private session bus: the client, the accessibility bus launcher and
    // the tree reader meet on it, and the recording notification service
    // answers there.
    QVERIFY2(server.startBus(), qPrintable(server.failure));
    QVERIFY2(server.serve(), qPrintable(server.failure));

    // Built only now, as the display's name and the bus address are known only after the steps
    // above.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), server.address());
    busLauncher.setProcessEnvironment(environment);
    busLauncher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The launcher's standard output is dropped, while its errors are forwarded to the test's own
    // error output.
    busLauncher.setStandardOutputFile(QProcess::nullDevice());
    busLauncher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
    QVERIFY2(busLauncher.waitForStarted(10000), qPrintable(busLauncher.errorString()));
    // A started launcher does not yet mean a bus that answers, so it is polled for up to 60
    // seconds. Clients started too early would stay invisible to the reader.
    QTRY_VERIFY_WITH_TIMEOUT(accessibilityBusReady(server.address()), 60000);
}

void AccessibilityTest::cleanupTestCase()
{
    stop(busLauncher);
    stop(xvfb);
}

// Asks the process to end, and kills it if it is still there after 10 seconds, so a call can take
// about 20 seconds. A process that never started or has already ended returns at once, which lets
// the cleanup call this without checking.
void AccessibilityTest::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

// True only when the script ended normally with exit code 0. The output is filled whenever the
// script ended, even with a failure code, and left untouched when it did not start or ran out of
// time. A null output is allowed for commands whose text is not needed.
bool AccessibilityTest::readTree(const QStringList &arguments, QByteArray *output)
{
    QProcess reader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), server.address());
    // Keeps Python from writing bytecode files into the source tree the script is run from.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    reader.setProcessEnvironment(environment);
    // Errors go to the test's error output, so the text collected below holds only what the script
    // prints as its result.
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(SKIRMISH_SOURCE_DIR "/tests/desktop/atspi_tree.py")} + arguments);
    if (!reader.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(120000);
    // Each pass handles this process's waiting events and then gives the reader up to 50 ms to
    // end. One long waitForFinished would block the notification service, which lives in this
    // thread's event loop. The whole run is limited to 120 seconds.
    while (reader.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        reader.waitForFinished(50);
    }
    // Still running means the deadline passed: the reader is stopped before its QProcess goes out
    // of scope.
    if (reader.state() != QProcess::NotRunning) {
        stop(reader);
        return false;
    }
    if (output)
        *output = reader.readAllStandardOutput();
    return reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
}

// Each row pairs a locale with the texts expected under it. Window and notification are listed
// separately because they can differ: in the C locale the window's labels are Japanese while the
// notification is English around the Japanese label, so its body ends with 」 and "again."
void AccessibilityTest::windowAndNotificationSpeakTheLocale_data()
{
    QTest::addColumn<QStringList>("locale");      // environment entries
    QTest::addColumn<QStringList>("windowNames"); // names the tree must hold
    QTest::addColumn<QString>("authorizeButton"); // its name, the whole label
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("bodyEnd");
    QTest::addColumn<bool>("bodyNamesTheButton");

    const QStringList japaneseWindow{QStringLiteral("設定してくれ、頼む！"),
                                     QStringLiteral("この手に限る"),
                                     QStringLiteral("プロキシ抜きをしろ"),
                                     QStringLiteral("PIN（認証ページに出た番号）"),
                                     QStringLiteral("テンプレート 1"),
                                     QStringLiteral("テンプレート 5"),
                                     QStringLiteral("タイムライン"),
                                     QStringLiteral("Latest 130（自分の投稿の日時）"),
                                     QStringLiteral("Latest 10（自分の投稿）"),
                                     QStringLiteral("プロキシのパスワード"),
                                     QStringLiteral("コンシューマシークレットキー"),
                                     QStringLiteral("通信隊に連絡して自分とフォロワーの#skirmishを残らず傍受させろ")};
    const QStringList englishWindow{QStringLiteral("Set it, I beg you!"),
                                    QStringLiteral("Never fails"),
                                    QStringLiteral("Sneak via proxy!"),
                                    QStringLiteral("PIN (the number on the authorization page)"),
                                    QStringLiteral("Template 1"),
                                    QStringLiteral("Template 5"),
                                    QStringLiteral("Timeline"),
                                    QStringLiteral("Latest 130 (when your posts went out)"),
                                    QStringLiteral("Latest 10 (your posts)"),
                                    QStringLiteral("Proxy password"),
                                    QStringLiteral("Consumer secret key"),
                                    QStringLiteral("Signal corps, intercept every #skirmish around me!")};
    // The line break belongs to the button's accessible name, which must match in full. The
    // notification is only searched for the part before it, here 認証しろこのポンコツが！
    const QString japaneseAuthorize = QStringLiteral("認証しろこのポンコツが！\nしろってんだよ！");
    const QString englishAuthorize = QStringLiteral("Authorize, you junk!\nI said do it!");

    // No language chosen: the texts exactly as they always were.
    QTest::newRow("C locale") << QStringList{QStringLiteral("LANG=C")} << japaneseWindow << japaneseAuthorize
                              << QStringLiteral("Service not reached") << QStringLiteral("」 again.") << true;
    QTest::newRow("Japanese") << QStringList{QStringLiteral("LANG=ja_JP.UTF-8")} << japaneseWindow << japaneseAuthorize
                              << QStringLiteral("サービスに届きません") << QStringLiteral("」を押してください。")
                              << true;
    QTest::newRow("English") << QStringList{QStringLiteral("LANG=en_GB.UTF-8")} << englishWindow << englishAuthorize
                             << QStringLiteral("Service not reached") << QStringLiteral("” again.") << true;
    // A language without a translation of its own gets English.
    QTest::newRow("German") << QStringList{QStringLiteral("LC_ALL=de_DE.UTF-8"), QStringLiteral("LANG=C")}
                            << englishWindow << englishAuthorize << QStringLiteral("Service not reached")
                            << QStringLiteral("” again.") << true;
}

// Starts a client under the row's locale, checks the names in its accessibility tree, then presses
// the authorize button through that tree and compares the notification that follows. A failed
// check returns from the function at once, so later steps can rely on the earlier ones.
void AccessibilityTest::windowAndNotificationSpeakTheLocale()
{
    QFETCH(QStringList, locale);
    QFETCH(QStringList, windowNames);
    QFETCH(QString, authorizeButton);
    QFETCH(QString, summary);
    QFETCH(QString, bodyEnd);
    QFETCH(bool, bodyNamesTheButton);

    // A copy of the client in a folder of its own keeps its settings there. Its
    // proxy is a closed local port, so pressing the authorize button fails
    // without reaching any network, and the failure is notified.
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("client"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("config"))));
    QVERIFY(QDir().mkpath(scratch.filePath(QStringLiteral("runtime"))));
    // The XDG rules ask for a runtime folder that only its owner can use, mode 0700.
    QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString program = folder + QStringLiteral("/skirmish");
    QVERIFY(QFile::copy(QStringLiteral(SKIRMISH_CLIENT), program));
    // This file and key.txt must be in place before the client starts, since the window's
    // constructor restores the proxy and the consumer pair and loads the command buttons.
    QVERIFY(writeFile(folder + QStringLiteral("/size.ini"),
                      QStringLiteral("[proxy]\nhostName=127.0.0.1\nport=%1\n"
                                     "[consumerKey]\nconsumerKey=key\nconsumerSecretKey=secret\n")
                          .arg(closedPort())
                          .toUtf8()));
    // The key "gm" is expected back as a button's name and the quoted text as its description.
    QVERIFY(writeFile(folder + QStringLiteral("/key.txt"), "gm=\"Good morning, and a long day ahead\"\n"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The locale of whoever runs the test is taken out first, so that only the row's entries
    // decide the language. keys() returns a list of its own, so removing entries does not disturb
    // the loop.
    for (const QString &variable : environment.keys())
        if (variable.startsWith(QLatin1String("LC_")) || variable == QLatin1String("LANG")
            || variable == QLatin1String("LANGUAGE"))
            environment.remove(variable);
    // Split at the first equals sign: "LANG=en_GB.UTF-8" sets LANG to "en_GB.UTF-8". In the German
    // row LC_ALL outranks LANG=C, so that row does not fall back to the C locale's texts.
    for (const QString &entry : locale)
        environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), server.address());
    // The client has to use the X display set above, whatever platform the tester's own session
    // prefers.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Makes Qt publish its accessibility tree even though no screen reader has announced itself on
    // the bus.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), scratch.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
    // Logging rules inherited from the tester could silence the debug line that the last check
    // waits for.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));

    QProcess client;
    client.setProcessEnvironment(environment);
    client.setWorkingDirectory(folder);
    // Qt's debug output normally goes to standard error; merged, it can be read with readAll at
    // the end.
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, {});
    QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));
    // Runs on every way out from here, including a failed check. It is declared after the scratch
    // folder and the process, so it runs before either is destroyed and the client has been
    // stopped by the time its folder is removed.
    const auto stopClient = qScopeGuard([&] { stop(client); });
    const QString pid = QString::number(client.processId());

    QByteArray dump;
    QVERIFY2(readTree({QStringLiteral("dump"), pid}, &dump), "the accessibility tree could not be read");
    const QList<AccessibleNode> nodes = parseTree(dump);
    // Without this, an empty or cut-off dump would pass the check for unnamed controls, as there
    // would be none to find.
    QVERIFY(nodes.size() > 20);

    // Unnamed controls are gathered first, so that one failure lists them all with role and path.
    // Only objects that can be focused or pressed count, and a name made of spaces is treated as
    // missing.
    QStringList unnamed;
    QStringList names;
    for (const AccessibleNode &node : nodes) {
        names << node.name;
        if ((node.focusable || node.pressable) && node.name.trimmed().isEmpty())
            unnamed << node.role + QLatin1Char(' ') + node.path;
    }
    QVERIFY2(unnamed.isEmpty(),
             qPrintable(QStringLiteral("controls without a name: ") + unnamed.join(QLatin1String(", "))));
    for (const QString &expected : windowNames)
        QVERIFY2(names.contains(expected), qPrintable(QStringLiteral("not in the window: ") + expected));

    // The command button: its key name, and the whole text its label cuts off.
    const auto command = std::find_if(nodes.cbegin(), nodes.cend(), [](const AccessibleNode &node) {
        return node.role == QLatin1String("push button") && node.name == QLatin1String("gm");
    });
    // Has to come before the iterator is used: when no button matched, the test returns here.
    QVERIFY(command != nodes.cend());
    QCOMPARE(command->description, QStringLiteral("Good morning, and a long day ahead"));

    const auto authorize = std::find_if(nodes.cbegin(), nodes.cend(), [&](const AccessibleNode &node) {
        return node.role == QLatin1String("push button") && node.name == authorizeButton;
    });
    QVERIFY2(authorize != nodes.cend(), qPrintable(QStringLiteral("no button ") + authorizeButton));
    // The reader is about to press this object, so it must offer that action.
    QVERIFY(authorize->pressable);

    // The server is shared by all rows. Clearing it here drops what earlier rows or this client's
    // start left behind, so the one notification awaited below belongs to the press.
    server.received.clear();
    QVERIFY2(readTree({QStringLiteral("press"), pid, authorize->path}, nullptr),
             "the authorize button was not pressed");
    // The request fails some time after the press, so the count is polled for up to 60 seconds. It
    // must be exactly 1.
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, 60000);
    const ReceivedNotification notification = server.received.constFirst();
    QCOMPARE(notification.summary, summary);
    // The expected ending starts with the closing quotation mark after the button's label, as in
    // "” again.", so the quoting style of the language is checked too.
    QVERIFY2(notification.body.endsWith(bodyEnd), qPrintable(notification.body));
    // The notification names the button by the label the window shows.
    if (bodyNamesTheButton)
        QVERIFY2(notification.body.contains(authorizeButton.section(QLatin1Char('\n'), 0, 0)),
                 qPrintable(notification.body));

    // The debug output stays English whatever the language.
    QByteArray output;
    // readAll hands out each byte only once and the line may arrive in pieces, so every poll adds
    // to the text gathered so far and searches all of it.
    QTRY_VERIFY_WITH_TIMEOUT((output += client.readAll()).contains("skirmish: Request token refused: network error"),
                             30000);
}

// The test itself opens no window and needs no display of its own, only an event loop; the client
// is the program that draws on the virtual display.
QTEST_GUILESS_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
