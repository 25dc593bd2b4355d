// SPDX-License-Identifier: MIT
// A plain Qt program to measure the client's start against: a window with a
// label and a button, shown, nothing else.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("plain")));
    layout->addWidget(new QPushButton(QStringLiteral("button")));
    window.show();
    return application.exec();
}
