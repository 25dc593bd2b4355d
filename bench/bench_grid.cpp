// SPDX-License-Identifier: MIT
// The command-button grid at sizes of "key.txt" from a thousand to a hundred
// thousand keys: the time the window's construction takes (key.txt read, the
// buttons made), the time from there to its first paint (built included), and the time that one resize to a large
// width takes until the grid is laid out again, with the client's debug
// output going to a file as a user's terminal would take it; beside it, the
// same number of plain Qt buttons in a grid, the floor any client pays. A cost linear in
// the keys gives the same time per key at every size.
#include "benchsupport.h"
#include "window/firstpaint.h"
#include "window/widget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>

#include <cstdio>

namespace {

struct Figures
{
    double builtMs = 0;
    double shownMs = 0;
    double resizeMs = 0;
    double plainShownMs = 0;
};

bool writeKeys(int keys)
{
    QFile file(besideProgram("key.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text("[General]\n");
    text.reserve(keys * 32);
    for (int i = 0; i < keys; ++i)
        text += "k" + QByteArray::number(1000000 + i) + "=command " + QByteArray::number(i) + "\n";
    return file.write(text) == text.size();
}

// The client over the key.txt written last.
Figures measureClient()
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    Widget window;
    figures.builtMs = timer.nsecsElapsed() / 1e6;
    bool painted = false;
    whenFirstPainted(&window, [&painted] { painted = true; });
    window.show();
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    figures.shownMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    window.resize(1900, window.height());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    figures.resizeMs = timer.nsecsElapsed() / 1e6;
    return figures;
}

// The floor Qt itself sets: the same number of fixed-size buttons with their
// labels and tool tips, made straight into a grid of five columns in a
// scroll area of the window's first size, until its first paint.
double plainQtShownMs(int keys)
{
    QElapsedTimer timer;
    timer.start();
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *holder = new QWidget;
    auto *grid = new QGridLayout(holder);
    for (int i = 0; i < keys; ++i) {
        auto *button = new QPushButton(QStringLiteral("k%1:command").arg(1000000 + i));
        button->setFixedSize(130, 23);
        button->setToolTip(QStringLiteral("command %1").arg(i));
        grid->addWidget(button, i / 5, i % 5);
    }
    area.setWidget(holder);
    area.resize(780, 569);
    bool painted = false;
    whenFirstPainted(&area, [&painted] { painted = true; });
    area.show();
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QByteArray(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {1000, 3000, 10000, 30000, 100000};

    pointWindowAtNothing();
    removeClientFilesBesideProgram();
    StandardErrorToFile debug(besideProgram("debug.log"));

    std::printf("%8s %10s %12s %14s %12s %14s %14s\n", "keys", "built ms", "shown ms", "shown us/key", "resize ms",
                "resize us/key", "plain Qt ms");
    double firstShownPerKey = 0, firstResizePerKey = 0;
    for (int keys : sizes) {
        if (!writeKeys(keys)) {
            std::fprintf(stderr, "key.txt not written\n");
            return 1;
        }
        Figures f = measureClient();
        f.plainShownMs = plainQtShownMs(keys);
        const double shownPerKey = f.shownMs * 1000 / keys;
        const double resizePerKey = f.resizeMs * 1000 / keys;
        if (firstShownPerKey == 0) {
            firstShownPerKey = shownPerKey;
            firstResizePerKey = resizePerKey;
        }
        std::printf("%8d %10.0f %12.0f %14.2f %12.0f %14.2f %14.0f   per key vs %d keys: shown x%.2f, resize x%.2f;"
                    " shown vs plain Qt x%.2f\n",
                    keys, f.builtMs, f.shownMs, shownPerKey, f.resizeMs, resizePerKey, f.plainShownMs, sizes.first(),
                    shownPerKey / firstShownPerKey, resizePerKey / firstResizePerKey, f.shownMs / f.plainShownMs);
        std::fflush(stdout);
    }
    QFile::remove(besideProgram("key.txt"));
    removeClientFilesBesideProgram();
    return 0;
}
