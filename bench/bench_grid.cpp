// SPDX-License-Identifier: MIT
// The command-button grid at sizes of "key.txt" from a thousand to a hundred
// thousand keys: the time from the window's construction (key.txt read, the
// buttons made) to its first paint, and the time that one resize to a large
// width takes until the grid is laid out again, with the client's debug
// output going to a file as a user's terminal would take it. A cost linear in
// the keys gives the same time per key at every size.
#include "app/firstpaint.h"
#include "app/widget.h"
#include "benchsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>

#include <cstdio>

namespace {

struct Figures
{
    double shownMs = 0;
    double resizeMs = 0;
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

Figures measure(int keys)
{
    Figures figures;
    QElapsedTimer timer;
    timer.start();
    Widget window;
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

    std::printf("%8s %12s %14s %12s %14s\n", "keys", "shown ms", "shown us/key", "resize ms", "resize us/key");
    double firstShownPerKey = 0, firstResizePerKey = 0;
    for (int keys : sizes) {
        if (!writeKeys(keys)) {
            std::fprintf(stderr, "key.txt not written\n");
            return 1;
        }
        const Figures f = measure(keys);
        const double shownPerKey = f.shownMs * 1000 / keys;
        const double resizePerKey = f.resizeMs * 1000 / keys;
        if (firstShownPerKey == 0) {
            firstShownPerKey = shownPerKey;
            firstResizePerKey = resizePerKey;
        }
        std::printf("%8d %12.0f %14.2f %12.0f %14.2f   per key vs %d keys: shown x%.2f, resize x%.2f\n", keys,
                    f.shownMs, shownPerKey, f.resizeMs, resizePerKey, sizes.first(), shownPerKey / firstShownPerKey,
                    resizePerKey / firstResizePerKey);
        std::fflush(stdout);
    }
    QFile::remove(besideProgram("key.txt"));
    removeClientFilesBesideProgram();
    return 0;
}
