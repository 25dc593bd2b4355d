#include "app/runclient.h"

#include "app/widget.h"
#include "net/serviceconfig.h"

#include <QApplication>

int runClient(int &argc, char **argv)
{
    QApplication application(argc, argv);
    trustDeploymentAuthorities();
    int result = 0;
    {
        Widget window;
        window.show();
        result = application.exec();
    }
    return result;
}
