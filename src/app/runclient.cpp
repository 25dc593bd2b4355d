#include "app/runclient.h"

#include "app/settingslocation.h"
#include "app/widget.h"
#include "deployment.h"
#include "net/serviceconfig.h"

#include <QApplication>
#include <QIcon>

int runClient(int &argc, char **argv, ProgramCopy copy)
{
    QApplication application(argc, argv);
    // A fixed name: a renamed program still finds its per-user settings folder.
    QApplication::setApplicationName(QStringLiteral("skirmish"));
    // Desktops match the window to the desktop entry and icon of this name.
    QApplication::setDesktopFileName(QStringLiteral(SKIRMISH_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/" SKIRMISH_APP_ID ".svg")));
    settingsLocation(copy);
    trustDeploymentAuthorities();
    int result = 0;
    {
        Widget window;
        window.show();
        result = application.exec();
    }
    return result;
}
