// SPDX-License-Identifier: MIT
// Throughput of the stream reader: realistic stream messages (2-4 KB each,
// half of them tagged) cut into reads of random size go through the real
// window, and the same messages through a bare picojson parse with the
// hashtag test. The window runs with its debug output written to a file, as
// the client writes it, and with the debug category switched off; its reads
// come in a burst (one event-loop pass after all) or one per pass. All
// variants run in alternation; medians of the rounds, ratios to the bare parse.
#include "benchsupport.h"
#include "support/windowcontrols.h"
#include "timeline/streamframer.h"
#include "timeline/timelinemessages.h"
#include "window/widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QScrollBar>
#include <QTemporaryDir>

#include <picojson.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    pointWindowAtNothing();

    std::mt19937 random(20240611);
    QList<QByteArray> messages;
    QByteArray stream = R"({"friends":[1,2,3,4,5,6,7,8,9]})"
                        "\r\n";
    for (int i = 0; i < count; ++i) {
        messages.append(streamMessage(random, i, i % 2 == 0));
        stream += messages.last() + "\r\n";
        if (i % 50 == 49)
            stream += "\r\n"; // keep-alive
    }
    QList<QByteArray> reads;
    for (qsizetype pos = 0; pos < stream.size();) {
        const qsizetype length = 256 + qsizetype(random() % 16128);
        reads.append(stream.mid(pos, length));
        pos += length;
    }
    const int expected = (count + 1) / 2;
    bool allListed = true;

    // The same reads through the shown window, timed up to the moment the
    // list stands scrolled to its bottom.
    enum Delivery { Burst, PassPerRead };
    QTemporaryDir scratch;
    qint64 debugBytes = 0;
    auto runWindow = [&](Delivery delivery, bool debugOutput) {
        QLoggingCategory::setFilterRules(debugOutput ? QString() : QStringLiteral("skirmish*.debug=false"));
        StandardErrorToFile output(scratch.filePath(QStringLiteral("debug.log")));
        Widget window;
        window.show();
        QCoreApplication::processEvents();
        QListWidget *list = timelineList(window);
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &chunk : reads) {
            QMetaObject::invokeMethod(&window, "onRequestReadyTimeline", Qt::DirectConnection,
                                      Q_ARG(QByteArray, chunk));
            if (delivery == PassPerRead)
                QCoreApplication::processEvents();
        }
        if (delivery == Burst)
            QCoreApplication::processEvents();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        const QScrollBar *bar = list->verticalScrollBar();
        if (list->count() != expected || bar->maximum() == 0 || bar->value() != bar->maximum())
            allListed = false;
        if (debugOutput)
            debugBytes = output.bytesWritten();
        return elapsed;
    };

    // The reader's own work without any widget: framing and the decisions.
    auto runDecisions = [&] {
        StreamFramer framer;
        int tagged = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &chunk : reads) {
            for (const QByteArray &line : framer.push(chunk).lines)
                tagged += int(decideStreamMessage(line).listed.size());
        }
        const double elapsed = timer.nsecsElapsed() / 1e6;
        allListed = allListed && tagged == expected;
        return elapsed;
    };

    auto runBare = [&] {
        int tagged = 0;
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray &message : messages) {
            picojson::value value;
            std::string error;
            picojson::parse(value, message.constData(), message.constData() + message.size(), &error);
            if (value.is<picojson::object>()) {
                const picojson::value &text = value.get("text");
                if (text.is<std::string>() && text.get<std::string>().find("#skirmish") != std::string::npos)
                    ++tagged;
            }
        }
        const double elapsed = timer.nsecsElapsed() / 1e6;
        allListed = allListed && tagged == expected;
        return elapsed;
    };

    QList<double> bare, decisions, burstDebug, burstQuiet, passDebug, passQuiet;
    for (int round = 0; round < rounds; ++round) {
        bare.append(runBare());
        decisions.append(runDecisions());
        burstDebug.append(runWindow(Burst, true));
        burstQuiet.append(runWindow(Burst, false));
        passDebug.append(runWindow(PassPerRead, true));
        passQuiet.append(runWindow(PassPerRead, false));
    }
    QLoggingCategory::setFilterRules(QString());

    const double base = median(bare);
    const auto line = [base](const char *what, const QList<double> &times) {
        std::printf("%-52s %9.2f ms  ratio %.2f\n", what, median(times), median(times) / base);
    };
    std::printf("messages: %d (%.1f MB in %lld reads, half tagged), medians of %d rounds\n", count, stream.size() / 1e6,
                static_cast<long long>(reads.size()), rounds);
    std::printf("%-52s %9.2f ms\n", "bare picojson parse and hashtag test:", base);
    line("window, burst, debug output to a file:", burstDebug);
    line("window, burst, no debug output:", burstQuiet);
    line("window, one read per pass, debug output to a file:", passDebug);
    line("window, one read per pass, no debug output:", passQuiet);
    line("framing and decisions alone, no window:", decisions);
    std::printf("debug output per run: %.2f MB (target ratio for the window: 1.5)\n", debugBytes / 1e6);

    if (!allListed) {
        std::fprintf(stderr, "not every tagged message was listed, or the list was not at its bottom\n");
        return 1;
    }
    return 0;
}
