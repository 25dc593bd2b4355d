// SPDX-License-Identifier: MIT
// The bare program bench_startup measures the client against: the same form
// (widget.ui, so the same labels and fonts) on a plain window, shown.
#include "ui_widget.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    Ui_Widget form;
    form.setupUi(&window);
    window.show();
    return application.exec();
}
