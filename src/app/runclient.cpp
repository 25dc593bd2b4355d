#include "app/runclient.h"

#include "app/widget.h"

#include <QApplication>

int runClient(int &argc, char **argv)
{
    QApplication application(argc, argv);
    int result = 0;
    {
        Widget window;
        window.show();
        result = application.exec();
    }
    return result;
}
