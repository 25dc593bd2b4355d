// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The user that the compositor and its clients run as: sway refuses to run as
// root, so tests run as root start them as nobody; anyone else runs them as
// themselves.
struct DesktopUser
{
    uid_t uid = 0;
    gid_t gid = 0;
    static DesktopUser forTests();
    // Makes path the user's (a no-op when the tests run as that user).
    bool give(const QString &path) const;
};

// Starts program as user with exactly environment. The process is the
// program itself (its id is the program's), and it is killed when the test
// process ends, however that ends.
void startAs(QProcess &process, const DesktopUser &user, const QString &program, const QStringList &arguments,
             const QProcessEnvironment &environment);

// A toplevel window as the compositor reports it.
struct CompositorView
{
    qint64 pid = 0;
    QString appId;
    QString title;
    QString shell; // "xdg_shell" for a native Wayland window
    bool focused = false;
    bool visible = false;
};

// Debian's sway on the headless backend, run as the tests' desktop user in a
// folder of the test's own (its runtime folder, home and configuration).
// Windows on its one workspace are tabs: only the focused one is shown.
// A window asking with a valid activation token gets the focus. Its seat has
// a keyboard from the start, as a desktop's has: a virtual one (Debian's
// wtype) that stays plugged in, so that a client's keyboard focus does not
// come and go with each typing tool.
class HeadlessCompositor
{
public:
    HeadlessCompositor();
    ~HeadlessCompositor();

    // False, with the reason in failure, when sway or wtype is missing or
    // does not come up within 30 s.
    bool start(const QString &folder, QString *failure);
    void stop();
    bool running() const { return sway.state() != QProcess::NotRunning; }

    // What a client of this compositor needs in its environment, and no more.
    QProcessEnvironment clientEnvironment() const;
    // A copy of the program that the desktop user may run (the build tree may
    // be closed to them), in the compositor's folder.
    QString runnableCopy(const QString &program, const QString &subfolder = QStringLiteral("bin")) const;

    QList<CompositorView> views() const;
    // The window of the process pid; an empty view (pid 0) when there is none.
    CompositorView view(qint64 pid) const;
    // The process whose window has the focus; 0 when none has it.
    qint64 focusedPid() const;
    // Runs a sway command (swaymsg); true when sway says it succeeded.
    bool command(const QString &command) const;
    // A token issued by the compositor to our own activation client, as a
    // launcher asks for one; empty, with the reason in failure, when none came.
    QString issueToken(const QString &appId, QString *failure) const;
    // What sway wrote to its debug log so far.
    QByteArray log() const;

    DesktopUser user;

private:
    QByteArray ipc(const QStringList &arguments, bool *ok = nullptr) const;

    QString folder;
    QString runtimeFolder;
    QString homeFolder;
    QString logPath;
    QString display;
    QString ipcSocket;
    QString tokenProgram;
    QProcess sway;
    QProcess keyboard;
};
