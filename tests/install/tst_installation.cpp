// SPDX-License-Identifier: MIT
// The client as users get it: the files that an install puts in place pass the
// desktop validators, the Debian package carries them with computed
// dependencies and runs once unpacked, and an installed copy (a program folder
// the user cannot write) keeps its files in the user's configuration folder
// across restarts. One client build, configured against a sandbox service,
// serves every case.
#include "support/notificationserver.h"
#include "support/sandboxservice.h"
#include "support/scratchfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString appId = QStringLiteral("org.skirmish.Skirmish");
const QString pageLine = QStringLiteral("No browser opened the authorization page. Open it yourself: ");
const QString addressLine = QStringLiteral("Authorization page, to open by hand if no browser shows it: ");

// Runs a program to its end; its merged output goes to output.
bool runToEnd(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
              const QString &workingDirectory = QString(), int timeoutMs = 1200000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    const bool finished = process.waitForStarted() && process.waitForFinished(timeoutMs);
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ') << "failed:\n" << text;
        return false;
    }
    return true;
}

// A started client driven through the window-driver plugin: commands on its
// standard input, answers on its standard output, its debug lines on stderr.
class DrivenClient
{
public:
    void start(const QString &program, const QStringList &arguments, const QString &workingDirectory)
    {
        process.setWorkingDirectory(workingDirectory);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            answers += QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        });
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { debug += QString::fromUtf8(process.readAllStandardError()); });
        process.start(program, arguments);
    }

    bool waitForAnswer(const QString &answer, int timeoutMs = 60000)
    {
        if (!QTest::qWaitFor([&] { return answers.contains(answer); }, timeoutMs))
            return false;
        // A client started through runuser as another user is not ended by
        // ending runuser: the test ends it by its own process id.
        if (answer == QLatin1String("shown") && clientPid <= 0)
            clientPid = command(QStringLiteral("pid")).section(QLatin1Char(' '), 1).toLongLong();
        return true;
    }

    // Sends a command and waits for its answer (any line that follows it).
    QString command(const QString &line)
    {
        const int before = answers.size();
        process.write(line.toUtf8() + '\n');
        if (!QTest::qWaitFor([&] { return answers.size() > before; }, 60000))
            return QString();
        return answers.at(before);
    }

    bool closeAndWait()
    {
        if (command(QStringLiteral("close")) != QLatin1String("ok close"))
            return false;
        // The answer may come with the end of the process, already seen while waiting for it.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(60000))
            return false;
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // A test that fails leaves no client behind. (One that dies closes the
    // client's standard input, which ends the client too.)
    ~DrivenClient()
    {
        if (process.state() != QProcess::NotRunning) {
            if (clientPid > 0)
                ::kill(pid_t(clientPid), SIGKILL);
            process.kill();
            process.waitForFinished(5000);
        }
    }

    qint64 clientPid = 0;
    QProcess process;
    QStringList answers;
    QString debug;
};

// The environment a driven client needs besides its own: offscreen, and the driver plugin.
QStringList driverEnvironment(const QString &pluginRoot)
{
    return {QStringLiteral("QT_QPA_PLATFORM=offscreen"), QStringLiteral("QT_PLUGIN_PATH=") + pluginRoot,
            QStringLiteral("QT_QPA_GENERIC_PLUGINS=skirmishwindowdriver")};
}

// The token of the authorization page in the debug line that starts with line.
QString pageToken(const QString &debug, const QString &line)
{
    const QString rest = debug.mid(debug.indexOf(line) + line.size());
    return QUrlQuery(QUrl(rest.section(QLatin1Char('"'), 1, 1))).queryItemValue(QStringLiteral("oauth_token"));
}

QString permissionsOf(const QString &path)
{
    struct stat status = {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return QString::number(status.st_mode & 07777, 8);
}

} // namespace

class InstallationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFilesPassTheValidators();
    void packageCarriesTheFilesAndRunsUnpacked();
    void installedCopyKeepsItsFilesPerUser();
    void firstStartHasStarterCommandsAndTheAdministratorsAuthorities();
    void withoutCertificateTheUserIsNotified();
    void scaledStartKeepsTheStoredSize();
    void helpAndVersionNeedNoDisplay();
    void cleanupTestCase();

private:
    // runuser arguments that start the installed copy as nobody, in home,
    // with the driver plugin and the given environment.
    QStringList asNobody(const QString &home, const QStringList &environment) const;
    bool ownHome(const QString &home);
    QProcess xServer;
    SandboxService service;
    QTemporaryDir scratch;
    QString buildDir;
    QString prefix;
    QString pluginRoot;
};

void InstallationTest::initTestCase()
{
    QVERIFY(scratch.isValid());
    QVERIFY(QFile::setPermissions(scratch.path(), QFileDevice::Permissions(0x7755)));
    QVERIFY(service.start());

    // The copy of the driver plugin that every user may load.
    pluginRoot = scratch.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(pluginRoot + QStringLiteral("/generic")));
    QFile::setPermissions(pluginRoot, QFileDevice::Permissions(0x7755));
    QFile::setPermissions(pluginRoot + QStringLiteral("/generic"), QFileDevice::Permissions(0x7755));
    QVERIFY(QFile::copy(QStringLiteral(SKIRMISH_WINDOW_DRIVER),
                        pluginRoot + QStringLiteral("/generic/libskirmish_window_driver.so")));

    // A client build pointed at the sandbox, as the run command makes one.
    buildDir = scratch.filePath(QStringLiteral("build"));
    QStringList configure{QStringLiteral("-S"),
                          QStringLiteral(SKIRMISH_SOURCE_DIR),
                          QStringLiteral("-B"),
                          buildDir,
                          QStringLiteral("-G"),
                          QStringLiteral("Ninja"),
                          QStringLiteral("-DCMAKE_BUILD_TYPE=RelWithDebInfo"),
                          QStringLiteral("-DSKIRMISH_BUILD_TESTS=OFF"),
                          QStringLiteral("-DSKIRMISH_BUILD_BENCH=OFF"),
                          QStringLiteral("-DSKIRMISH_API_BASE_URL=https://127.0.0.1:%1").arg(service.apiPort),
                          QStringLiteral("-DSKIRMISH_STREAM_BASE_URL=https://127.0.0.1:%1").arg(service.streamPort),
                          QStringLiteral("-DSKIRMISH_CONSUMER_KEY=") + service.consumerKey,
                          QStringLiteral("-DSKIRMISH_CONSUMER_SECRET=") + service.consumerSecret,
                          QStringLiteral("-DSKIRMISH_EXTRA_CA_FILE=") + service.caPath};
    if (!QStringLiteral(SKIRMISH_CXX_COMPILER_LAUNCHER).isEmpty())
        configure << QStringLiteral("-DCMAKE_CXX_COMPILER_LAUNCHER=" SKIRMISH_CXX_COMPILER_LAUNCHER);
    QVERIFY(runToEnd(QStringLiteral("cmake"), configure));
    QVERIFY(runToEnd(QStringLiteral("cmake"), {QStringLiteral("--build"), buildDir}));

    // Installed into a prefix that belongs to root, as a system install does.
    prefix = scratch.filePath(QStringLiteral("prefix"));
    QVERIFY(
        runToEnd(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), prefix}));
}

void InstallationTest::installedFilesPassTheValidators()
{
    const QString desktopEntry = prefix + QStringLiteral("/share/applications/") + appId + QStringLiteral(".desktop");
    const QString metainfo = prefix + QStringLiteral("/share/metainfo/") + appId + QStringLiteral(".metainfo.xml");
    const QString icon =
        prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg");
    QVERIFY(QFileInfo(prefix + QStringLiteral("/bin/skirmish")).isExecutable());
    QVERIFY(QFileInfo::exists(prefix + QStringLiteral("/share/doc/skirmish/key.txt.example")));

    QByteArray output;
    QVERIFY2(runToEnd(QStringLiteral("desktop-file-validate"), {desktopEntry}, &output), output.constData());
    QVERIFY2(output.trimmed().isEmpty(), output.constData());
    QVERIFY2(runToEnd(QStringLiteral("appstreamcli"),
                      {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--explain"), metainfo},
                      &output),
             output.constData());

    // One application id: the entry names the icon, the metainfo launches the entry.
    QSettings entry(desktopEntry, QSettings::IniFormat);
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Icon")).toString(), appId);
    QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Exec")).toString(), QStringLiteral("skirmish"));
    QFile metainfoFile(metainfo);
    QVERIFY(metainfoFile.open(QIODevice::ReadOnly));
    const QByteArray metainfoText = metainfoFile.readAll();
    QVERIFY(metainfoText.contains("<id>" + appId.toUtf8() + "</id>"));
    QVERIFY(metainfoText.contains("<launchable type=\"desktop-id\">" + appId.toUtf8() + ".desktop</launchable>"));
    QVERIFY(metainfoText.contains("screenshot.png</image>"));
    QVERIFY(metainfoText.contains("<project_license>MIT</project_license>"));
    QVERIFY(metainfoText.contains("<metadata_license>"));
    QFile copyright(prefix + QStringLiteral("/share/doc/skirmish/copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly));
    const QByteArray copyrightText = copyright.readAll();
    QVERIFY(copyrightText.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    QVERIFY(copyrightText.contains("License: Expat"));
    // Both languages the window speaks.
    QFile entryFile(desktopEntry);
    QVERIFY(entryFile.open(QIODevice::ReadOnly));
    const QByteArray entryText = entryFile.readAll();
    for (const char *key : {"\nName[ja]=", "\nComment[ja]=", "\nGenericName[ja]="})
        QVERIFY2(entryText.contains(key), key);
    for (const char *element : {"<name xml:lang=\"ja\">", "<summary xml:lang=\"ja\">", "<p xml:lang=\"ja\">"})
        QVERIFY2(metainfoText.contains(element), element);
    QFile iconFile(icon);
    QVERIFY(iconFile.open(QIODevice::ReadOnly));
    QVERIFY(iconFile.readAll().contains("<svg"));
}

void InstallationTest::packageCarriesTheFilesAndRunsUnpacked()
{
    QByteArray output;
    QVERIFY(runToEnd(QStringLiteral("cpack"), {QStringLiteral("-G"), QStringLiteral("DEB")}, &output, buildDir));
    const QStringList packages = QDir(buildDir).entryList({QStringLiteral("skirmish_*.deb")}, QDir::Files);
    QCOMPARE(packages.size(), 1);
    const QString package = buildDir + QLatin1Char('/') + packages.first();

    // The control fields: dependencies computed from the binary, plus the SVG plugins.
    QByteArray field;
    QVERIFY(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, QStringLiteral("Depends")}, &field));
    for (const char *dependency : {"libqt6widgets6", "libqt6network6", "libc6", "libqt6svg6"})
        QVERIFY2(field.contains(dependency), field.constData());
    QVERIFY(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, QStringLiteral("Section")}, &field));
    QCOMPARE(field.trimmed(), QByteArray("net"));
    for (const char *name : {"Maintainer", "Description"}) {
        QVERIFY(
            runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package, QString::fromLatin1(name)}, &field));
        QVERIFY2(!field.trimmed().isEmpty(), name);
    }

    QByteArray contents;
    QVERIFY(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), package}, &contents));
    for (const QString &path :
         {QStringLiteral("./usr/bin/skirmish"),
          QStringLiteral("./usr/share/applications/") + appId + QStringLiteral(".desktop"),
          QStringLiteral("./usr/share/icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg"),
          QStringLiteral("./usr/share/metainfo/") + appId + QStringLiteral(".metainfo.xml"),
          QStringLiteral("./usr/share/doc/skirmish/key.txt.example"),
          QStringLiteral("./usr/share/doc/skirmish/copyright"), QStringLiteral("./etc/xdg/skirmish/key.txt")})
        QVERIFY2(contents.contains(path.toUtf8()), qPrintable(path));
    QVERIFY2(!contents.contains("./usr/etc/"), contents.constData());
    // The starter commands are the administrator's to change: an upgrade keeps them.
    QVERIFY(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), package, QStringLiteral("conffiles")}, &field));
    QCOMPARE(field.trimmed(), QByteArray("/etc/xdg/skirmish/key.txt"));

    // Unpacked into a scratch root that the user (root here) can write: the
    // program runs, and ends when closed. It is the installed program, so it
    // keeps its files in the user's folder, never beside itself.
    const QString root = scratch.filePath(QStringLiteral("unpacked"));
    QVERIFY(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), package, root}));
    const QString program = root + QStringLiteral("/usr/bin/skirmish");
    QTemporaryDir workingDirectory;
    DrivenClient client;
    client.start(QStringLiteral("/usr/bin/env"),
                 driverEnvironment(pluginRoot)
                     << QStringLiteral("HOME=") + workingDirectory.path()
                     << QStringLiteral("XDG_CONFIG_HOME=") + workingDirectory.path() + QStringLiteral("/.config")
                     << program,
                 workingDirectory.path());
    QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
    // The running window carries the application id and the drawn icon.
    QCOMPARE(client.command(QStringLiteral("application")),
             QStringLiteral("application skirmish ") + appId + QStringLiteral(" 1"));
    QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
    const QString perUser = workingDirectory.path() + QStringLiteral("/.config/skirmish");
    QVERIFY2(client.debug.contains(QStringLiteral("Settings folder: \"%1\"").arg(perUser)), qPrintable(client.debug));
    // The folder is made at start; files appear there only when a value
    // changes (a start that the user leaves alone stores no window size).
    QVERIFY(QFileInfo(perUser).isDir());
    QCOMPARE(QDir(root + QStringLiteral("/usr/bin")).entryList(QDir::Files), QStringList{QStringLiteral("skirmish")});

    // Lintian finds no error in the package.
    QProcess lintian;
    lintian.setProcessChannelMode(QProcess::MergedChannels);
    lintian.start(QStringLiteral("lintian"), {QStringLiteral("--no-tag-display-limit"), package});
    QVERIFY(lintian.waitForFinished(600000));
    const QString report = QString::fromUtf8(lintian.readAll());
    QVERIFY2(!report.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)),
             qPrintable(report));
    QVERIFY2(lintian.exitCode() == 0, qPrintable(report));

    // Built with the hardening flags: not even the pedantic and informational
    // tags find a hardening fault.
    lintian.start(
        QStringLiteral("lintian"),
        {QStringLiteral("--no-tag-display-limit"), QStringLiteral("--pedantic"), QStringLiteral("-I"), package});
    QVERIFY(lintian.waitForFinished(600000));
    const QString pedantic = QString::fromUtf8(lintian.readAll());
    QVERIFY2(!pedantic.contains(QStringLiteral("hardening")), qPrintable(pedantic));
}

void InstallationTest::installedCopyKeepsItsFilesPerUser()
{
    if (geteuid() != 0)
        QSKIP("runs the installed copy as another user: needs root");
    const passwd *nobody = getpwnam("nobody");
    QVERIFY(nobody);

    // A home of the unprivileged user's own; its configuration folder does not exist yet.
    const QString home = scratch.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QCOMPARE(chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    const QString configHome = home + QStringLiteral("/.config");
    const QString folder = configHome + QStringLiteral("/skirmish");
    const QString program = prefix + QStringLiteral("/bin/skirmish");
    QVERIFY(!QFileInfo(QFileInfo(program).path()).isWritable() || geteuid() == 0);
    const QStringList asNobody =
        QStringList{QStringLiteral("-u"),           QStringLiteral("nobody"),
                    QStringLiteral("--"),           QStringLiteral("/usr/bin/env"),
                    QStringLiteral("HOME=") + home, QStringLiteral("XDG_CONFIG_HOME=") + configHome}
            + driverEnvironment(pluginRoot)
        << program;

    // First start: authorize through the window with the PIN of the page
    // whose address the client wrote out, and make the window 640 x 480.
    {
        DrivenClient client;
        client.start(QStringLiteral("runuser"), asNobody, home);
        QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
        QVERIFY2(client.debug.contains(QStringLiteral("Settings folder: \"%1\"").arg(folder)),
                 qPrintable(client.debug));
        QCOMPARE(permissionsOf(folder), QStringLiteral("700"));

        QCOMPARE(client.command(QStringLiteral("click authorize")), QStringLiteral("ok click"));
        QVERIFY2(QTest::qWaitFor([&] { return client.debug.contains(pageLine); }, 60000), qPrintable(client.debug));
        const QString rest = client.debug.mid(client.debug.indexOf(pageLine) + pageLine.size());
        const QUrl page(rest.section(QLatin1Char('"'), 1, 1));
        const QString token = QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token"));
        QVERIFY2(!token.isEmpty(), qPrintable(client.debug));
        const QString pin = service.control("POST", QStringLiteral("/authorize"), {{"oauth_token", token}})
                                .toObject()
                                .value("pin")
                                .toString();
        QVERIFY(!pin.isEmpty());
        QCOMPARE(client.command(QStringLiteral("type pin ") + pin), QStringLiteral("ok type"));
        QCOMPARE(client.command(QStringLiteral("click pinSubmit")), QStringLiteral("ok click"));
        QVERIFY2(
            QTest::qWaitFor([&] { return client.debug.contains(QStringLiteral("Access tokens now stored.")); }, 60000),
            qPrintable(client.debug));
        QCOMPARE(client.command(QStringLiteral("resize 640 480")), QStringLiteral("ok resize"));
        QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
    }

    // The files are the user's own, owner-only, and nothing went beside the program.
    for (const char *name : {"verification.ini", "size.ini"}) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
        QCOMPARE(QFileInfo(path).ownerId(), nobody->pw_uid);
        QCOMPARE(permissionsOf(path), QStringLiteral("600"));
        QVERIFY(!QFileInfo::exists(prefix + QStringLiteral("/bin/") + QString::fromLatin1(name)));
    }
    QSettings stored(folder + QStringLiteral("/verification.ini"), QSettings::IniFormat);
    const QString token = stored.value(QStringLiteral("oauth_token")).toString();
    QVERIFY(!token.isEmpty());
    QVERIFY(!stored.value(QStringLiteral("oauth_token_secret")).toString().isEmpty());

    // The user adds commands and the stream's authority to the folder; the
    // client is started from the home folder, which has no "veri.cer".
    for (const QString &name : {QStringLiteral("key.txt"), QStringLiteral("veri.cer")}) {
        const QString path = folder + QLatin1Char('/') + name;
        if (name == QLatin1String("key.txt")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\ngm=Good morning\nsay=(1:your text)\n");
        } else {
            QVERIFY(QFile::copy(service.caPath, path));
        }
        QCOMPARE(chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    service.control("POST", QStringLiteral("/log/clear"));

    // Second start: the pair, the size and the commands are all there.
    DrivenClient client;
    client.start(QStringLiteral("runuser"), asNobody, home);
    QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
    QCOMPARE(client.command(QStringLiteral("size")), QStringLiteral("size 640 480"));
    QCOMPARE(client.command(QStringLiteral("count ExtraPushButton")), QStringLiteral("count 2"));
    QTRY_COMPARE_WITH_TIMEOUT(service.acceptedRequests(QStringLiteral("/1/statuses/user_timeline.json")).size(), 1,
                              60000);
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 60000);
    const QJsonObject streamRequest = service.acceptedRequests(QStringLiteral("/2/user.json")).first().toObject();
    QCOMPARE(streamRequest.value("authorization").toObject().value("oauth_token").toString(), token);
    QVERIFY(!client.debug.contains(QStringLiteral("Not Verified Yet.")));
    QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
}

QStringList InstallationTest::asNobody(const QString &home, const QStringList &environment) const
{
    return QStringList{QStringLiteral("-u"),
                       QStringLiteral("nobody"),
                       QStringLiteral("--"),
                       QStringLiteral("/usr/bin/env"),
                       QStringLiteral("HOME=") + home,
                       QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
                       QStringLiteral("QT_PLUGIN_PATH=") + pluginRoot,
                       QStringLiteral("QT_QPA_GENERIC_PLUGINS=skirmishwindowdriver")}
        + environment
        << prefix + QStringLiteral("/bin/skirmish");
}

bool InstallationTest::ownHome(const QString &home)
{
    const passwd *nobody = getpwnam("nobody");
    return nobody && QDir().mkpath(home)
        && ::chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

void InstallationTest::firstStartHasStarterCommandsAndTheAdministratorsAuthorities()
{
    if (geteuid() != 0)
        QSKIP("runs the installed copy as another user: needs root");
    // An empty home; the administrator's veri.cer in a system folder of its
    // own, before the installed starter commands.
    const QString home = scratch.filePath(QStringLiteral("first-home"));
    QVERIFY(ownHome(home));
    const QString admin = scratch.filePath(QStringLiteral("admin-config"));
    QVERIFY(QDir().mkpath(admin + QStringLiteral("/skirmish")));
    QVERIFY(QFile::setPermissions(admin, QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(admin + QStringLiteral("/skirmish"), QFileDevice::Permissions(0x7755)));
    QFile authority(service.caPath);
    QVERIFY(authority.open(QIODevice::ReadOnly));
    QVERIFY(writeFile(admin + QStringLiteral("/skirmish/veri.cer"), authority.readAll(), 0644, 0));
    const QString starter = prefix + QStringLiteral("/etc/xdg/skirmish/key.txt");
    QVERIFY(QFileInfo(starter).isFile());

    // A desktop whose xdg-open exits 0 and opens nothing: the X display lets
    // Qt hand the page to it.
    const QString bin = scratch.filePath(QStringLiteral("stand-in-bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::setPermissions(bin, QFileDevice::Permissions(0x7755)));
    QVERIFY(writeFile(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\nexit 0\n", 0755, 0));
    xServer.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-ac"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1600x1200x24")});
    QVERIFY2(xServer.waitForStarted(30000), "Xvfb (Debian package xvfb) did not start");
    QVERIFY(QTest::qWaitFor([&] { return xServer.canReadLine(); }, 60000));
    const QString display = QStringLiteral(":") + QString::fromLatin1(xServer.readLine().trimmed());

    const QString folder = home + QStringLiteral("/.config/skirmish");
    DrivenClient client;
    client.start(
        QStringLiteral("runuser"),
        asNobody(home,
                 {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=") + display,
                  QStringLiteral("PATH=") + bin + QStringLiteral(":/usr/bin:/bin"),
                  QStringLiteral("XDG_CONFIG_DIRS=") + admin + QLatin1Char(':') + prefix + QStringLiteral("/etc/xdg")}),
        home);
    QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));

    // The package's starter commands are the buttons.
    const int starterCommands = QSettings(starter, QSettings::IniFormat).childKeys().size();
    QVERIFY(starterCommands >= 4);
    QCOMPARE(client.command(QStringLiteral("count ExtraPushButton")), QStringLiteral("count %1").arg(starterCommands));

    // The browser "opened" the page; the full address is written anyway.
    QCOMPARE(client.command(QStringLiteral("click authorize")), QStringLiteral("ok click"));
    QVERIFY2(QTest::qWaitFor([&] { return client.debug.contains(addressLine); }, 60000), qPrintable(client.debug));
    const QString token = pageToken(client.debug, addressLine);
    QVERIFY2(!token.isEmpty(), qPrintable(client.debug));
    QVERIFY2(!client.debug.contains(pageLine), qPrintable(client.debug));

    const QString pin = service.control("POST", QStringLiteral("/authorize"), {{"oauth_token", token}})
                            .toObject()
                            .value("pin")
                            .toString();
    QVERIFY(!pin.isEmpty());
    service.control("POST", QStringLiteral("/log/clear"));
    QCOMPARE(client.command(QStringLiteral("type pin ") + pin), QStringLiteral("ok type"));
    QCOMPARE(client.command(QStringLiteral("click pinSubmit")), QStringLiteral("ok click"));
    QVERIFY2(QTest::qWaitFor([&] { return client.debug.contains(QStringLiteral("Access tokens now stored.")); }, 60000),
             qPrintable(client.debug));
    // The stream opens with the administrator's authorities.
    QTRY_COMPARE_WITH_TIMEOUT(service.openStreams(), 1, 60000);
    QVERIFY(!client.debug.contains(QStringLiteral("There is not verification file")));
    QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
    // The client never writes a key.txt of its own.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/key.txt")));
    xServer.kill();
    xServer.waitForFinished(5000);
}

void InstallationTest::withoutCertificateTheUserIsNotified()
{
    if (geteuid() != 0)
        QSKIP("runs the installed copy as another user: needs root");
    const QString home = scratch.filePath(QStringLiteral("first-home"));
    const QString folder = home + QStringLiteral("/.config/skirmish");
    QVERIFY2(QFileInfo::exists(folder + QStringLiteral("/verification.ini")), "needs the authorized first start");
    const passwd *nobody = getpwnam("nobody");
    QVERIFY(nobody);

    // The user's own commands, thirty of them, win over the starter file.
    QByteArray keys("[General]\n");
    for (int i = 0; i < 30; ++i)
        keys += "k" + QByteArray::number(100 + i) + "=command " + QByteArray::number(i) + "\n";
    QVERIFY(writeFile(folder + QStringLiteral("/key.txt"), keys, 0600, nobody->pw_uid));

    NotificationServer notifications;
    notifications.everyUser = true;
    QVERIFY2(notifications.startBus(), qPrintable(notifications.failure));
    QVERIFY(notifications.serve());

    // No veri.cer anywhere: not in the home it starts in, the settings folder
    // or the system folders.
    DrivenClient client;
    client.start(QStringLiteral("runuser"),
                 asNobody(home,
                          {QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                           QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + notifications.address(),
                           QStringLiteral("XDG_CONFIG_DIRS=") + prefix + QStringLiteral("/etc/xdg")}),
                 home);
    QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
    QCOMPARE(client.command(QStringLiteral("count ExtraPushButton")), QStringLiteral("count 30"));

    QVERIFY2(QTest::qWaitFor([&] { return !notifications.received.isEmpty(); }, 60000), qPrintable(client.debug));
    QCOMPARE(notifications.received.first().summary, QStringLiteral("Timeline not started"));
    QVERIFY2(notifications.received.first().body.contains(home + QStringLiteral("/veri.cer")),
             qPrintable(notifications.received.first().body));

    // One resize to a large width: the first row takes as many buttons as
    // fit, and not one more.
    QCOMPARE(client.command(QStringLiteral("resize 1900 600")), QStringLiteral("ok resize"));
    const QStringList grid = client.command(QStringLiteral("grid")).split(QLatin1Char(' '));
    QCOMPARE(grid.size(), 5);
    const int columns = grid.at(1).toInt(), right = grid.at(2).toInt(), room = grid.at(3).toInt(),
              next = grid.at(4).toInt();
    QVERIFY2(columns > 1 && columns < 30 && right <= room && next > room, qPrintable(grid.join(QLatin1Char(' '))));
    QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
    QCOMPARE(notifications.received.size(), 1);
}

void InstallationTest::scaledStartKeepsTheStoredSize()
{
    if (geteuid() != 0)
        QSKIP("runs the installed copy as another user: needs root");
    const QString home = scratch.filePath(QStringLiteral("scaled-home"));
    QVERIFY(ownHome(home));
    const QStringList offscreen{QStringLiteral("QT_QPA_PLATFORM=offscreen"),
                                QStringLiteral("XDG_CONFIG_DIRS=") + prefix + QStringLiteral("/etc/xdg")};
    const QString sizeFile = home + QStringLiteral("/.config/skirmish/size.ini");
    {
        DrivenClient client;
        client.start(QStringLiteral("runuser"), asNobody(home, offscreen), home);
        QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
        QCOMPARE(client.command(QStringLiteral("resize 640 480")), QStringLiteral("ok resize"));
        QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
    }
    QFile stored(sizeFile);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();
    QVERIFY2(before.contains("width=640") && before.contains("height=480"), before.constData());

    // Twice the scale: the 800 x 600 screen has room for 400 x 300.
    {
        DrivenClient client;
        client.start(QStringLiteral("runuser"),
                     asNobody(home, QStringList(offscreen) << QStringLiteral("QT_SCALE_FACTOR=2")), home);
        QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
        QVERIFY(client.command(QStringLiteral("size")) != QStringLiteral("size 640 480"));
        QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
    }
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), before);
    stored.close();

    DrivenClient client;
    client.start(QStringLiteral("runuser"), asNobody(home, offscreen), home);
    QVERIFY2(client.waitForAnswer(QStringLiteral("shown")), qPrintable(client.debug));
    QCOMPARE(client.command(QStringLiteral("size")), QStringLiteral("size 640 480"));
    QVERIFY2(client.closeAndWait(), qPrintable(client.debug));
}

void InstallationTest::helpAndVersionNeedNoDisplay()
{
    // No display, no platform: the answer comes before any window.
    const QString program = prefix + QStringLiteral("/bin/skirmish");
    QByteArray output;
    const QStringList noDisplay{QStringLiteral("-u"), QStringLiteral("DISPLAY"),
                                QStringLiteral("-u"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM")};
    QVERIFY2(runToEnd(QStringLiteral("env"), QStringList(noDisplay) << program << QStringLiteral("--help"), &output),
             output.constData());
    QVERIFY2(output.contains("Usage: ") && output.contains("--version") && output.contains("skirmish(1)"),
             output.constData());
    QVERIFY2(runToEnd(QStringLiteral("env"), QStringList(noDisplay) << program << QStringLiteral("--version"), &output),
             output.constData());
    QCOMPARE(output.trimmed(), QByteArray("skirmish 0.1"));
}

void InstallationTest::cleanupTestCase()
{
    if (xServer.state() != QProcess::NotRunning) {
        xServer.kill();
        xServer.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(InstallationTest)
#include "tst_installation.moc"
