// SPDX-License-Identifier: MIT
// The real program on a Wayland desktop, as on a GNOME or KDE Wayland session:
// Qt's wayland platform on a headless sway, against the stand-in service.
// Its window comes up natively and titled; a second start and a bubble's
// default action bring it to the front through xdg-activation with the token
// the compositor issued, and change nothing without one; chords and
// Ctrl+Return typed on the compositor's virtual keyboard post. Focus and
// what is shown are judged by the compositor's own report, not by pixels.
#include "headlesscompositor.h"
#include "support/appfiles.h"
#include "support/clientdriver.h"
#include "support/notificationserver.h"
#include "support/sandboxservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr char appId[] = "org.skirmish.Skirmish";
// Never issued by any compositor: the right form, but nobody's token.
constexpr char unknownToken[] = "00000000000000000000000000000000";

// The client started on the compositor, driven through the window-driver
// plugin: commands on its standard input, answers on its standard output; its
// debug lines and its Wayland requests (WAYLAND_DEBUG) on standard error.
class WaylandClient
{
public:
    void start(const HeadlessCompositor &compositor, const QString &program, const QProcessEnvironment &environment,
               const QString &workingDirectory)
    {
        process.setWorkingDirectory(workingDirectory);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            answers += QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { output += QString::fromUtf8(process.readAllStandardError()); });
        startAs(process, compositor.user, program, {}, environment);
    }

    // False at once when the program ends without it (no wayland platform:
    // Qt says so on standard error).
    bool waitForAnswer(const QString &answer, int timeoutMs = 30000)
    {
        QTest::qWaitFor([&] { return answers.contains(answer) || process.state() == QProcess::NotRunning; }, timeoutMs);
        return answers.contains(answer);
    }

    // Sends a command and waits for its answer. Answered, it is also the sign
    // that the client handled what came before it.
    QString command(const QString &line)
    {
        const int before = answers.size();
        process.write(line.toUtf8() + '\n');
        if (!QTest::qWaitFor([&] { return answers.size() > before; }, 30000))
            return QString();
        return answers.at(before);
    }

    ~WaylandClient()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess process;
    QStringList answers;
    QString output;
};

// Runs a program as the desktop user and waits for it; its output in output.
bool runAs(const HeadlessCompositor &compositor, const QString &program, const QStringList &arguments,
           const QProcessEnvironment &environment, QString *output = nullptr, int *exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    startAs(process, compositor.user, program, arguments, environment);
    const bool finished = process.waitForStarted(10000)
        && QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    if (exitCode)
        *exitCode = process.exitCode();
    return finished && process.exitStatus() == QProcess::NormalExit;
}

// wtype's arguments for the keys pressed one after another while Ctrl is
// held, as a keyboard sends them: the Control key itself goes down and up
// (a chord ends on its release), and the Ctrl modifier is on in between.
QStringList withCtrlHeld(const QStringList &keys)
{
    QStringList arguments{QStringLiteral("-P"), QStringLiteral("Control_L"), QStringLiteral("-M"),
                          QStringLiteral("ctrl")};
    for (const QString &key : keys)
        arguments << QStringLiteral("-k") << key;
    return arguments << QStringLiteral("-p") << QStringLiteral("Control_L") << QStringLiteral("-m")
                     << QStringLiteral("ctrl");
}

} // namespace

class WaylandClientTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowComesUpNativelyAndTitled();
    void secondStartBringsTheWindowToTheFront_data() { raiseRows(); }
    void secondStartBringsTheWindowToTheFront();
    void bubbleBringsTheWindowToTheFront_data() { raiseRows(); }
    void bubbleBringsTheWindowToTheFront();
    void chordAndCtrlReturnPostFromTheVirtualKeyboard();

private:
    void raiseRows();
    QProcessEnvironment clientEnvironment() const;
    // Gives the plain window the focus: the client's tab is then hidden.
    bool putOtherWindowInFront();
    // The token of a row: issued by the compositor, never issued, or none.
    QString tokenOfRow(const QString &kind);
    // What the client did after it said line: asked the compositor with
    // token, or asked nothing; and what the compositor did.
    void checkRaise(const QString &line, const QString &token, bool raises, int outputFrom, qsizetype logFrom);
    bool wtype(const QStringList &arguments);

    QElapsedTimer clock;
    QTemporaryDir scratch;
    HeadlessCompositor compositor;
    SandboxService service;
    NotificationServer notifications;
    QString probe;
    QString pluginRoot;
    QString work;
    WaylandClient client;
    WaylandClient other;
    uint bubbleId = 0;
};

void WaylandClientTest::initTestCase()
{
    clock.start();
    QVERIFY(scratch.isValid());
    QString failure;
    QVERIFY2(compositor.start(scratch.path(), &failure), qPrintable(failure));

    // Authorized once in this process; the pair goes beside the client's copy.
    QVERIFY2(startAuthorizedService(service, &failure), qPrintable(failure));
    probe = compositor.runnableCopy(QStringLiteral(SKIRMISH_SANDBOX_PROBE), QStringLiteral("client"));
    QVERIFY(!probe.isEmpty());
    const QString folder = QFileInfo(probe).absolutePath();
    QVERIFY(compositor.user.give(folder));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // A command file with one entry that needs attention: the client tells of
    // it in a bubble as soon as it starts.
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("verification.ini"), readAppFile(QStringLiteral("verification.ini"))},
        {QStringLiteral("key.txt"), "[General]\nsay=(1:your text)\ngm=Good morning on Wayland\nblank=\n"}};
    for (const auto &[name, content] : files) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(compositor.user.give(file.fileName()));
    }
    pluginRoot =
        QFileInfo(compositor.runnableCopy(QStringLiteral(SKIRMISH_WINDOW_DRIVER), QStringLiteral("plugins/generic")))
            .absolutePath()
        + QStringLiteral("/..");
    // The working directory holds the authorities the stream trusts.
    work = scratch.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    for (const QString &name : {QStringLiteral("veri.cer"), QStringLiteral("service-ca.pem")}) {
        QVERIFY(QFile::copy(service.caPath, work + QLatin1Char('/') + name));
        QVERIFY(QFile::setPermissions(work + QLatin1Char('/') + name,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ReadOther));
    }

    notifications.everyUser = true;
    notifications.capabilities << QStringLiteral("actions");
    QVERIFY2(notifications.startBus(), qPrintable(notifications.failure));
    QVERIFY2(notifications.serve(), qPrintable(notifications.failure));

    client.start(compositor, probe, clientEnvironment(), work);
    // Without Qt's wayland platform (Debian package qt6-wayland) the client says so here.
    QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.output));
    // A plain Qt program's window beside it, for the client's to be raised over.
    other.start(compositor, compositor.runnableCopy(QStringLiteral(SKIRMISH_PLAIN_PROGRAM)), clientEnvironment(), work);
    QVERIFY2(other.waitForAnswer(QStringLiteral("shown")), qPrintable(other.output));
    QTRY_VERIFY_WITH_TIMEOUT(compositor.view(other.process.processId()).pid != 0, 20000);
    qInfo("compositor, service and both windows up after %lld ms", clock.elapsed());
}

void WaylandClientTest::cleanupTestCase()
{
    const qint64 pids[] = {client.process.processId(), other.process.processId()};
    for (WaylandClient *started : {&client, &other})
        if (started->process.state() != QProcess::NotRunning) {
            started->process.closeWriteChannel(); // the driver then ends the program
            started->process.waitForFinished(10000);
        }
    compositor.stop();
    QVERIFY(!compositor.running());
    for (const qint64 pid : pids)
        QVERIFY(pid == 0 || ::kill(pid_t(pid), 0) != 0);
    removeAppFiles();
    qInfo("whole run: %lld ms", clock.elapsed());
}

QProcessEnvironment WaylandClientTest::clientEnvironment() const
{
    QProcessEnvironment environment = compositor.clientEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), pluginRoot);
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("skirmishwindowdriver"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), notifications.address());
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), scratch.filePath(QStringLiteral("no-system-config")));
    service.pointProbeHere(environment, work + QStringLiteral("/service-ca.pem"));
    return environment;
}

void WaylandClientTest::windowComesUpNativelyAndTitled()
{
    CompositorView view;
    QTRY_VERIFY_WITH_TIMEOUT((view = compositor.view(client.process.processId())).pid != 0, 20000);
    QCOMPARE(view.shell, QStringLiteral("xdg_shell"));
    QCOMPARE(view.appId, QString::fromLatin1(appId));
    QCOMPARE(view.title, QStringLiteral("skirmish"));
    // Against the service: its own posts were asked for and its stream is open.
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 30000);
}

void WaylandClientTest::raiseRows()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("raises");
    QTest::newRow("token issued by the compositor") << "issued" << true;
    QTest::newRow("no token") << "none" << false;
    QTest::newRow("token the compositor never issued") << "unknown" << false;
    // The second of two: the token of the first raise was used up.
    QTest::newRow("token issued by the compositor, again") << "issued" << true;
}

bool WaylandClientTest::putOtherWindowInFront()
{
    const qint64 pid = other.process.processId();
    if (!compositor.command(QStringLiteral("[pid=%1] focus").arg(pid)))
        return false;
    return QTest::qWaitFor(
        [&] {
            return compositor.focusedPid() == pid && compositor.view(pid).visible
                && !compositor.view(client.process.processId()).visible;
        },
        10000);
}

QString WaylandClientTest::tokenOfRow(const QString &kind)
{
    if (kind == QLatin1String("none"))
        return QString();
    if (kind == QLatin1String("unknown"))
        return QString::fromLatin1(unknownToken);
    QString failure;
    const QString token = compositor.issueToken(QString::fromLatin1(appId), &failure);
    if (token.isEmpty())
        qWarning().noquote() << failure;
    return token;
}

void WaylandClientTest::checkRaise(const QString &line, const QString &token, bool raises, int outputFrom,
                                   qsizetype logFrom)
{
    const qint64 pid = client.process.processId();
    QTRY_VERIFY2_WITH_TIMEOUT(client.output.indexOf(line, outputFrom) >= 0, qPrintable(client.output.mid(outputFrom)),
                              20000);
    // Its Wayland requests since, for the compositor's verdict and for ours.
    const auto requests = [&] { return client.output.mid(outputFrom); };
    const QRegularExpression anyActivate(QStringLiteral(" -> xdg_activation_v1@\\d+\\.activate\\("));
    const QRegularExpression activate(anyActivate.pattern()
                                      + QStringLiteral("\"%1\", wl_surface@").arg(QRegularExpression::escape(token)));
    if (raises) {
        // The compositor gives the window the focus and shows it over the other.
        QTRY_VERIFY2_WITH_TIMEOUT(compositor.focusedPid() == pid,
                                  qPrintable(requests() + QString::fromUtf8(compositor.log().mid(logFrom))), 5000);
        QVERIFY(compositor.view(pid).visible);
        QVERIFY(!compositor.view(other.process.processId()).visible);
        // With the token it was given, on its own surface.
        QVERIFY2(requests().contains(activate), qPrintable(requests()));
        return;
    }
    // Answered: the client has done all it does for the raise.
    QVERIFY(client.command(QStringLiteral("size")).startsWith(QLatin1String("size ")));
    if (token.isEmpty()) {
        // Qt asks for no token of its own: nothing goes to the compositor.
        QVERIFY2(!requests().contains(anyActivate), qPrintable(requests()));
    } else {
        // The token is handed on, and the compositor refuses it.
        QVERIFY2(requests().contains(activate), qPrintable(requests()));
        QTRY_VERIFY_WITH_TIMEOUT(compositor.log().mid(logFrom).contains("Rejecting activate request: unknown token"),
                                 10000);
    }
    QCOMPARE(compositor.focusedPid(), other.process.processId());
    QVERIFY(!compositor.view(pid).visible);
    QCOMPARE(client.process.state(), QProcess::Running);
}

void WaylandClientTest::secondStartBringsTheWindowToTheFront()
{
    QFETCH(QString, token);
    QFETCH(bool, raises);
    QVERIFY(putOtherWindowInFront());
    const QString value = tokenOfRow(token);
    QVERIFY(token == QLatin1String("none") || !value.isEmpty());
    const int outputFrom = client.output.size();
    const qsizetype logFrom = compositor.log().size();

    QProcessEnvironment environment = clientEnvironment();
    environment.remove(QStringLiteral("WAYLAND_DEBUG"));
    environment.remove(QStringLiteral("QT_QPA_GENERIC_PLUGINS"));
    if (!value.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), value);
    QString said;
    int exitCode = -1;
    QVERIFY2(runAs(compositor, probe, {}, environment, &said, &exitCode), qPrintable(said));
    QCOMPARE(exitCode, 0);
    QVERIFY2(said.contains(QLatin1String("Another copy is running: its window was brought to the front.")),
             qPrintable(said));
    checkRaise(QStringLiteral("Bringing the window to the front: the program was started again."), value, raises,
               outputFrom, logFrom);
}

void WaylandClientTest::bubbleBringsTheWindowToTheFront()
{
    QFETCH(QString, token);
    QFETCH(bool, raises);
    if (!bubbleId) {
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(notifications.received.cbegin(), notifications.received.cend(),
                        [](const ReceivedNotification &bubble) { return bubble.summary.startsWith("key.txt:"); }),
            20000);
        for (const ReceivedNotification &bubble : notifications.received)
            if (bubble.summary.startsWith(QLatin1String("key.txt:")))
                bubbleId = bubble.id;
    }
    QVERIFY(putOtherWindowInFront());
    const QString value = tokenOfRow(token);
    QVERIFY(token == QLatin1String("none") || !value.isEmpty());
    const int outputFrom = client.output.size();
    const qsizetype logFrom = compositor.log().size();
    // As a notification service does on a click: the token, then the action.
    QVERIFY(notifications.invokeAction(bubbleId, QStringLiteral("default"), value));
    checkRaise(QStringLiteral("Bringing the window to the front: a notification was clicked."), value, raises,
               outputFrom, logFrom);
}

bool WaylandClientTest::wtype(const QStringList &arguments)
{
    QString output;
    int exitCode = -1;
    const bool ran =
        runAs(compositor, QStringLiteral("wtype"), arguments, compositor.clientEnvironment(), &output, &exitCode);
    if (!ran || exitCode != 0)
        qWarning().noquote() << "wtype" << arguments.join(QLatin1Char(' ')) << "failed:" << output;
    return ran && exitCode == 0;
}

void WaylandClientTest::chordAndCtrlReturnPostFromTheVirtualKeyboard()
{
    const qint64 pid = client.process.processId();
    QVERIFY(compositor.command(QStringLiteral("[pid=%1] focus").arg(pid)));
    QTRY_COMPARE_WITH_TIMEOUT(compositor.focusedPid(), pid, 10000);
    const int before = service.posts().size();
    int outputFrom = client.output.size();

    // Ctrl held while s, a, y are typed: the template goes to the composer
    // and the focus to the first template field.
    QVERIFY(wtype(withCtrlHeld({QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("y")})));
    QTRY_VERIFY2_WITH_TIMEOUT(client.output.indexOf(QLatin1String("ctrl! \"say\""), outputFrom) >= 0,
                              qPrintable(client.output.mid(outputFrom)), 10000);
    const QString text = QStringLiteral("free text, typed on Wayland");
    QVERIFY(wtype({text}));
    QVERIFY(wtype(withCtrlHeld({QStringLiteral("Return")})));
    QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + 1, 20000);
    QCOMPARE(service.posts().first().toObject().value(QLatin1String("text")).toString(),
             text + QStringLiteral(" #skirmish"));

    // A plain chord posts at once.
    outputFrom = client.output.size();
    QVERIFY(wtype(withCtrlHeld({QStringLiteral("g"), QStringLiteral("m")})));
    QTRY_COMPARE_WITH_TIMEOUT(service.posts().size(), before + 2, 20000);
    QCOMPARE(service.posts().first().toObject().value(QLatin1String("text")).toString(),
             QStringLiteral("Good morning on Wayland #skirmish"));
}

QTEST_MAIN(WaylandClientTest)
#include "tst_waylandclient.moc"
