// SPDX-License-Identifier: MIT
// Growth and memory of the timeline list. Two real windows are shown side by
// side, one whose list holds SMALL items and one holding LARGE items; then,
// in alternation, tagged messages arrive one per read, each read followed by
// an event-loop pass (layout, scroll, paint), and the cost of one message in
// each window is compared. The memory per item is the allocator's and the
// resident set's growth while the large list was filled, divided by its items.
// Debug output is switched off here: it costs the same at any length.
#include "benchsupport.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMetaObject>

#include <cstdio>

namespace {

struct Timeline
{
    Widget window;
    QListWidget *list = nullptr;
    int next = 0;

    Timeline()
    {
        window.show();
        list = timelineList(window);
    }

    void deliver(const QByteArray &read)
    {
        QMetaObject::invokeMethod(&window, "onRequestReadyTimeline", Qt::DirectConnection, Q_ARG(QByteArray, read));
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int small = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int large = argc > 2 ? std::max(small, atoi(argv[2])) : 50000;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 15;
    const int perRound = 20;
    pointWindowAtNothing();
    QLoggingCategory::setFilterRules(QStringLiteral("skirmish*.debug=false"));

    std::mt19937 random(20240611);
    // Texts as they arrive in a day: mostly one line, some Japanese, a few of several lines.
    const auto fillerMessage = [&](int index) {
        QByteArray message = streamMessage(random, index, true);
        if (index % 10 == 3)
            message.replace("#skirmish\"", "line one\\nline two #skirmish\"");
        return message + "\r\n";
    };

    Timeline shortList;
    Timeline longList;
    QCoreApplication::processEvents();
    const auto fill = [&](Timeline &timeline, int items) {
        QByteArray read;
        for (int i = 0; i < items; ++i) {
            read += fillerMessage(timeline.next++);
            if (i % 500 == 499 || i == items - 1) {
                timeline.deliver(read);
                QCoreApplication::processEvents();
                read.clear();
            }
        }
    };
    fill(shortList, small);
    const qint64 heapBefore = heapInUse();
    const qint64 residentBefore = residentBytes();
    fill(longList, large);
    const qint64 heapAfter = heapInUse();
    const qint64 residentAfter = residentBytes();
    QCoreApplication::processEvents();

    QList<QByteArray> arriving;
    for (int i = 0; i < rounds * perRound * 2; ++i)
        arriving.append(fillerMessage(1000000 + i));
    const auto perMessage = [&](Timeline &timeline, int first) {
        QElapsedTimer timer;
        timer.start();
        for (int i = first; i < first + perRound; ++i) {
            timeline.deliver(arriving.at(i));
            QCoreApplication::processEvents();
        }
        return timer.nsecsElapsed() / 1e6 / perRound;
    };
    QList<double> shortCosts;
    QList<double> longCosts;
    for (int round = 0; round < rounds; ++round) {
        shortCosts.append(perMessage(shortList, 2 * round * perRound));
        longCosts.append(perMessage(longList, (2 * round + 1) * perRound));
    }

    const double shortCost = median(shortCosts);
    const double longCost = median(longCosts);
    std::printf("one tagged message per read and pass, real window, medians of %d rounds of %d\n", rounds, perRound);
    std::printf("list of %6d items: %8.3f ms per message\n", small, shortCost);
    std::printf("list of %6d items: %8.3f ms per message   growth ratio %.2f (target 1.2)\n", large, longCost,
                longCost / shortCost);
    std::printf("memory per item: %.3f KB heap, %.3f KB resident (over %d items; target 0.45)\n",
                (heapAfter - heapBefore) / 1024.0 / large, (residentAfter - residentBefore) / 1024.0 / large, large);

    const bool listed =
        shortList.list->count() == small + rounds * perRound && longList.list->count() == large + rounds * perRound;
    if (!listed)
        std::fprintf(stderr, "lists hold %d and %d items\n", shortList.list->count(), longList.list->count());
    return listed ? 0 : 1;
}
