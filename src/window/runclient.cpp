// SPDX-License-Identifier: MIT
#include "window/runclient.h"

#include "app/commandline.h"
#include "app/runningcopy.h"
#include "app/settingslocation.h"
#include "app/uilanguage.h"
#include "base/busprobe.h"
#include "base/desktopnotifier.h"
#include "base/logging.h"
#include "deployment.h"
#include "net/serviceconfig.h"
#include "window/frontwindow.h"
#include "window/notices.h"
#include "window/widget.h"

#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
// How long closing the window waits for a notification being sent.
constexpr int exitWaitMs = 1000;
// How long the start waits for the session and accessibility buses to answer:
// a bus on this machine answers within milliseconds, and the window is due
// within a second.
constexpr int busBudgetMs = 400;

// A bus that accepted a connection but did not answer is kept from Qt (its
// accessibility bridge, the notification sender): its address is replaced by
// one that fails at once until Qt has taken the addresses, then put back, so
// programs the client starts get the user's environment.
class StuckBusDetour
{
public:
    explicit StuckBusDetour(const StartBusCheck &check)
        : session(check.session == BusState::Stuck),
          accessibility(check.accessibility == BusState::Stuck)
    {
        if (session)
            replace("DBUS_SESSION_BUS_ADDRESS", &sessionAddress);
        if (accessibility)
            replace("AT_SPI_BUS_ADDRESS", &accessibilityAddress);
    }

    // With the application object made: Qt takes the addresses now.
    void finish()
    {
        if (session) {
            connectSessionBusNow();
            restore("DBUS_SESSION_BUS_ADDRESS", sessionAddress);
        }
        if (accessibility) {
            QAccessible::isActive(); // makes the bridge, which reads the address once
            restore("AT_SPI_BUS_ADDRESS", accessibilityAddress);
        }
    }

private:
    static void replace(const char *name, std::optional<QByteArray> *kept)
    {
        if (qEnvironmentVariableIsSet(name))
            *kept = qgetenv(name);
        qputenv(name, QByteArrayLiteral("disabled:"));
    }
    static void restore(const char *name, const std::optional<QByteArray> &kept)
    {
        if (kept)
            qputenv(name, *kept);
        else
            qunsetenv(name);
    }

    bool session;
    bool accessibility;
    std::optional<QByteArray> sessionAddress;
    std::optional<QByteArray> accessibilityAddress;
};
} // namespace

int runClient(int &argc, char **argv, ProgramCopy copy)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // --help and --version answer without a display, a window or the network.
    const CommandLineRequest request = commandLineRequest(arguments);
    if (request != CommandLineRequest::RunClient)
        return answerCommandLine(request, argc, argv);

    const StartBusCheck buses = checkStartBuses(StartBusEnvironment::current(), busBudgetMs);
    StuckBusDetour detour(buses);
    QApplication application(argc, argv);
    detour.finish();
    if (!buses.detail.isEmpty())
        qCDebug(lcSkirmish).noquote() << "Started without a bus that did not answer:" << buses.detail;
    // A fixed name: a renamed program still finds its per-user settings folder.
    QApplication::setApplicationName(QStringLiteral("skirmish"));
    QApplication::setApplicationVersion(QStringLiteral(SKIRMISH_VERSION));
    // Desktops match the window to the desktop entry and icon of this name.
    QApplication::setDesktopFileName(QStringLiteral(SKIRMISH_APP_ID));
    // The window and the notifications speak the language of the user's locale.
    installUiLanguage(application);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" SKIRMISH_APP_ID ".svg")));
    const SettingsLocation &location = settingsLocation(copy);

    // One copy per user and settings folder: a second start brings the
    // running copy's window to the front instead of opening another stream
    // and writing the same files.
    RunningCopy runningCopy(location.folder);
    const RunningCopy::Claim claim = runningCopy.claim(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"));
    switch (claim) {
    case RunningCopy::Claim::Another:
        qCDebug(lcSkirmish) << "Another copy is running: its window was brought to the front.";
        return 0;
    case RunningCopy::Claim::NoAnswer:
        qCDebug(lcSkirmish) << "Another copy is running but did not answer:" << runningCopy.reason();
        // No window says it: the desktop does, before the process ends.
        showNotification(runningCopy.notice(claim));
        if (!finishDesktopNotifications(exitWaitMs, true)) {
            std::fflush(nullptr);
            std::_Exit(1);
        }
        return 1;
    case RunningCopy::Claim::Unguarded:
        qCDebug(lcSkirmish) << "Running without the one-copy guard:" << runningCopy.reason();
        break;
    case RunningCopy::Claim::First:
        break;
    }
    qunsetenv("XDG_ACTIVATION_TOKEN");

    trustDeploymentAuthorities();
    int result = 0;
    {
        Widget window;
        showNotification(runningCopy.notice(claim));
        QObject::connect(&runningCopy, &RunningCopy::frontRequested, &window, [&window](const QString &token) {
            qCDebug(lcSkirmish) << "Bringing the window to the front: the program was started again.";
            bringToFront(&window, token);
        });
        window.show();
        result = application.exec();
    }
    // Notifications still waiting are abandoned. A hung bus or notification
    // service may hold the sender, and Qt's bus connection with it, for many
    // seconds: the process does not wait for them.
    if (!finishDesktopNotifications(exitWaitMs)) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
