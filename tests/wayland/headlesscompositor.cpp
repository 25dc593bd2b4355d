// SPDX-License-Identifier: MIT
#include "headlesscompositor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Nothing but the headless backend: no input devices of the machine, no GPU,
// no Xwayland. No key bindings, so that every key reaches the window.
constexpr char configuration[] = "xwayland disable\n"
                                 "focus_on_window_activation focus\n"
                                 "workspace_layout tabbed\n";

// Walks sway's layout tree depth first and appends to views, so a node comes before those nested
// in it. Having a "pid" marks a node as a window; workspaces and other containers are only passed
// through.
void collectViews(const QJsonObject &node, QList<CompositorView> *views)
{
    if (node.contains(QLatin1String("pid"))) {
        CompositorView view;
        view.pid = node.value(QLatin1String("pid")).toInteger();
        view.appId = node.value(QLatin1String("app_id")).toString();
        view.title = node.value(QLatin1String("name")).toString();
        view.shell = node.value(QLatin1String("shell")).toString();
        view.focused = node.value(QLatin1String("focused")).toBool();
        view.visible = node.value(QLatin1String("visible")).toBool();
        views->append(view);
    }
    // Floating windows hang in an array of their own beside the tiled ones. A key that is absent
    // gives an empty array, which ends the recursion at the leaves.
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            collectViews(child.toObject(), views);
}

// Sets the permissions after creation because mkpath leaves them to the umask. Only the last
// folder of path gets them, and a folder that already exists is no failure.
bool makeFolder(const QString &path, QFileDevice::Permissions permissions)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, permissions);
}

const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
const QFileDevice::Permissions everyoneReads =
    ownerOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

} // namespace

// The effective ids decide, since they are what sway would run with. The passwd entry lives in
// static storage of the C library, so its ids are copied out at once.
DesktopUser DesktopUser::forTests()
{
    DesktopUser user;
    user.uid = ::geteuid();
    user.gid = ::getegid();
    if (user.uid == 0) {
        if (const passwd *nobody = ::getpwnam("nobody")) {
            user.uid = nobody->pw_uid;
            user.gid = nobody->pw_gid;
        }
    }
    return user;
}

// Changes path alone, not what lies in it, so each folder and file has to be given separately.
bool DesktopUser::give(const QString &path) const
{
    if (uid == ::geteuid())
        return true;
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

void startAs(QProcess &process, const DesktopUser &user, const QString &program, const QStringList &arguments,
             const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    // Plain copies for the modifier below, which captures by value and so does not depend on how
    // long user lives.
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    const bool otherUser = uid != ::geteuid();
    // What setpriv does, done here so that the process stays the program and
    // its parent-death signal (which a change of user clears) is set after.
    process.setChildProcessModifier([uid, gid, otherUser] {
        // The order matters: setgroups and setgid need the privileges that setuid gives up, so
        // setuid comes last. If one of them fails the child ends here and never runs the program
        // as the wrong user; _exit skips the exit handlers inherited from the test process.
        if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(127);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start(program, arguments);
}

HeadlessCompositor::HeadlessCompositor() : user(DesktopUser::forTests()) {}

// Ends sway through stop() while the QProcess members still exist, which gives it the chance to
// shut down in order.
HeadlessCompositor::~HeadlessCompositor()
{
    stop();
}

// Lays out the folders, starts sway, polls until it answers, then plugs in the virtual keyboard.
// Each step uses what the one before it left in the members. failure is written only when the
// result is false.
bool HeadlessCompositor::start(const QString &scratch, QString *failure)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (program.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("swaymsg")).isEmpty()) {
        *failure = QStringLiteral("sway or swaymsg is missing (Debian package sway: run scripts/install-deps)");
        return false;
    }
    const QString typist = QStandardPaths::findExecutable(QStringLiteral("wtype"));
    if (typist.isEmpty()) {
        *failure = QStringLiteral("wtype is missing (Debian package wtype: run scripts/install-deps)");
        return false;
    }
    // These paths must be set before clientEnvironment() is called, which hands them on to sway
    // and to every client.
    folder = scratch;
    runtimeFolder = folder + QStringLiteral("/runtime");
    homeFolder = folder + QStringLiteral("/home");
    logPath = folder + QStringLiteral("/sway.log");
    const QString configPath = folder + QStringLiteral("/sway.config");
    QFile config(configPath);
    // The desktop user reaches the folder; the runtime folder is theirs alone.
    if (!QFile::setPermissions(folder, everyoneReads) || !makeFolder(runtimeFolder, ownerOnly)
        || !user.give(runtimeFolder) || !makeFolder(homeFolder, everyoneReads) || !user.give(homeFolder)
        || !config.open(QIODevice::WriteOnly) || config.write(configuration) < 0) {
        *failure = QStringLiteral("cannot lay out the compositor's folder in ") + folder;
        return false;
    }
    // Closing flushes the configuration to disk before sway reads it.
    config.close();

    QProcessEnvironment environment = clientEnvironment();
    // display is still empty here, and sway is to create a Wayland socket, not connect to one.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    // Merged so that standard error reaches the log file too, not just standard output.
    sway.setProcessChannelMode(QProcess::MergedChannels);
    sway.setStandardOutputFile(logPath);
    sway.setWorkingDirectory(homeFolder);
    startAs(sway, user, program, {QStringLiteral("--debug"), QStringLiteral("--config"), configPath}, environment);
    if (!sway.waitForStarted(10000)) {
        *failure = QStringLiteral("sway did not start: ") + sway.errorString();
        return false;
    }

    // Up once its sockets are there and it answers with its output.
    const QDeadlineTimer deadline(30000);
    bool up = false;
    while (!up && running() && !deadline.hasExpired()) {
        // QDir::System is what makes the listing include sockets. The pattern matches both
        // "wayland-1" and "wayland-1.lock"; the loop below keeps only the first as display.
        const QStringList sockets = QDir(runtimeFolder).entryList({QStringLiteral("wayland-*")}, QDir::System);
        const QStringList ipcSockets = QDir(runtimeFolder).entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        for (const QString &socket : sockets)
            if (!socket.endsWith(QLatin1String(".lock")))
                display = socket;
        ipcSocket = ipcSockets.isEmpty() ? QString() : runtimeFolder + QLatin1Char('/') + ipcSockets.constFirst();
        bool answered = false;
        // The order of the operands matters: swaymsg is not run before both sockets exist, and
        // answered is read last because the ipc call before it fills it in. An empty list of
        // outputs counts as not up yet.
        up = !display.isEmpty() && !ipcSocket.isEmpty()
            && !QJsonDocument::fromJson(ipc({QStringLiteral("-t"), QStringLiteral("get_outputs")}, &answered))
                    .array()
                    .isEmpty()
            && answered;
        // qWait keeps the event loop running, through which QProcess notices that sway ended and
        // running() turns false.
        if (!up)
            QTest::qWait(50);
    }
    if (!up) {
        *failure = QStringLiteral("sway did not come up (%1); its log:\n%2")
                       .arg(running() ? QStringLiteral("still running after 30 s")
                                      : QStringLiteral("it ended with %1").arg(sway.exitCode()),
                            QString::fromUtf8(log().right(4000)));
        stop();
        return false;
    }
    tokenProgram = runnableCopy(QStringLiteral(SKIRMISH_ACTIVATION_TOKEN));

    // wtype keeps its virtual keyboard while it waits: an hour, or until stop().
    keyboard.setProcessChannelMode(QProcess::MergedChannels);
    // Started only now because clientEnvironment() needs the display name found above.
    startAs(keyboard, user, typist, {QStringLiteral("-s"), QStringLiteral("3600000")}, clientEnvironment());
    const auto seatHasKeyboard = [this] {
        const QJsonArray seats =
            QJsonDocument::fromJson(ipc({QStringLiteral("-t"), QStringLiteral("get_seats")})).array();
        // Capabilities are wl_seat's bit mask, where 2 stands for a keyboard: a pointer and a
        // keyboard give 3, and 3 & 2 is 2; a pointer alone gives 1, and 1 & 2 is 0.
        return !seats.isEmpty() && (seats.first().toObject().value(QLatin1String("capabilities")).toInt() & 2) != 0;
    };
    if (!keyboard.waitForStarted(10000) || !QTest::qWaitFor(seatHasKeyboard, 10000)) {
        *failure =
            QStringLiteral("the compositor's seat got no virtual keyboard: ") + QString::fromUtf8(keyboard.readAll());
        stop();
        return false;
    }
    return true;
}

// May be called repeatedly and after a failed start: whatever is not running is skipped. The
// keyboard goes first, while its compositor is still there.
void HeadlessCompositor::stop()
{
    if (keyboard.state() != QProcess::NotRunning) {
        keyboard.kill();
        keyboard.waitForFinished(10000);
    }
    if (!running())
        return;
    // A polite request first; sway is killed only if it has not ended after 10 s.
    sway.terminate();
    if (!sway.waitForFinished(10000)) {
        sway.kill();
        sway.waitForFinished(10000);
    }
}

// Built from nothing instead of from the test's own environment, so that no variable of the
// surrounding session reaches a client. WAYLAND_DISPLAY is empty until start() has found the
// socket.
QProcessEnvironment HeadlessCompositor::clientEnvironment() const
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), homeFolder);
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
    return environment;
}

// Returns the copy's path, or an empty string when a step fails. With the folder /tmp/t, the
// program /build/probe and the subfolder "client" it gives /tmp/t/client/probe.
QString HeadlessCompositor::runnableCopy(const QString &program, const QString &subfolder) const
{
    const QString target = folder + QLatin1Char('/') + subfolder;
    const QString copy = target + QLatin1Char('/') + QFileInfo(program).fileName();
    if (!makeFolder(target, everyoneReads))
        return QString();
    // QFile::copy does not overwrite, so a copy from an earlier call has to go first.
    QFile::remove(copy);
    if (!QFile::copy(program, copy) || !QFile::setPermissions(copy, everyoneReads))
        return QString();
    return copy;
}

// swaymsg runs as the test process itself, without the clients' environment, so the socket is
// named outright. Blocks for up to 10 s. ok tells an answer from a failure; the returned bytes
// alone do not.
QByteArray HeadlessCompositor::ipc(const QStringList &arguments, bool *ok) const
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"),
                  QStringList{QStringLiteral("--socket"), ipcSocket, QStringLiteral("--raw")} + arguments);
    const bool finished = swaymsg.waitForFinished(10000);
    if (!finished)
        swaymsg.kill();
    if (ok)
        *ok = finished && swaymsg.exitStatus() == QProcess::NormalExit && swaymsg.exitCode() == 0;
    return swaymsg.readAllStandardOutput();
}

// Asks sway anew on each call, so two calls may see different states. A failed query parses to an
// empty object and looks like no windows.
QList<CompositorView> HeadlessCompositor::views() const
{
    QList<CompositorView> found;
    collectViews(QJsonDocument::fromJson(ipc({QStringLiteral("-t"), QStringLiteral("get_tree")})).object(), &found);
    return found;
}

CompositorView HeadlessCompositor::view(qint64 pid) const
{
    for (const CompositorView &view : views())
        if (view.pid == pid)
            return view;
    return CompositorView();
}

qint64 HeadlessCompositor::focusedPid() const
{
    for (const CompositorView &view : views())
        if (view.focused)
            return view.pid;
    return 0;
}

// sway answers with one result per command in the string, and all of them must have succeeded. An
// empty answer would pass the loop untouched, so it is ruled out separately.
bool HeadlessCompositor::command(const QString &command) const
{
    bool ok = false;
    const QJsonArray results = QJsonDocument::fromJson(ipc({command}, &ok)).array();
    for (const QJsonValue &result : results)
        ok = ok && result.toObject().value(QLatin1String("success")).toBool();
    return ok && !results.isEmpty();
}

// Blocks until the client exits, up to 10 s. The app id becomes the client's first argument, and
// trimmed() drops the newline it prints after the token.
QString HeadlessCompositor::issueToken(const QString &appId, QString *failure) const
{
    QProcess client;
    startAs(client, user, tokenProgram, {appId}, clientEnvironment());
    if (!client.waitForFinished(10000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        // After a timeout the client may still be running; it is ended and waited for before its
        // output is read.
        client.kill();
        client.waitForFinished(5000);
        *failure = QStringLiteral("the activation client got no token: ") + QString::fromUtf8(client.readAll());
        return QString();
    }
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

// Reads the whole file each time. Tests note its size before an action and later search only what
// follows that offset. Empty when the file cannot be opened.
QByteArray HeadlessCompositor::log() const
{
    QFile file(logPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
