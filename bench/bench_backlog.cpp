// SPDX-License-Identifier: MIT
// Stalls and memory under a backlog: a local HTTPS stream (backlog_server.py)
// holds COUNT messages and writes them as fast as the socket takes them, into
// the real window's stream (opened as at start-up, veri.cer and all). A timer
// probe measures the longest event-loop pass while the backlog drains, and
// the resident set is sampled against the idle client's. Every tagged message
// must reach the list once and in order. The debug lines go to a file.
// Usage: bench_backlog [COUNT [TAGGED_EVERY [BOUND_MIB]]]
#include "benchsupport.h"
#include "net/serviceconfig.h"
#include "support/windowcontrols.h"
#include "window/widget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// CPU time of this thread: a pass that the (shared) machine preempts
// counts only with what it computed.
qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool waitFor(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const int taggedEvery = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    // With a bound (MiB), a resident rise at or over it fails the run: what
    // the stream has not read yet stays with the network, not in memory.
    const double boundMib = argc > 3 ? atof(argv[3]) : 0;

    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path()); // veri.cer is read from the working directory
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A module run from the project root, so that it can take the sandbox's TLS material maker.
    server.setWorkingDirectory(QStringLiteral(SKIRMISH_SOURCE_DIR));
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-m"), QStringLiteral("bench.backlog_server"), QStringLiteral("--state-dir"),
                  scratch.filePath(QStringLiteral("tls")), QStringLiteral("--count"), QString::number(count),
                  QStringLiteral("--tagged-every"), QString::number(taggedEvery)});
    if (!server.waitForReadyRead(60000)) {
        std::fprintf(stderr, "the backlog server did not start\n");
        return 1;
    }
    const QJsonObject started = QJsonDocument::fromJson(server.readLine()).object();
    QFile::copy(started.value(QLatin1String("ca")).toString(), QStringLiteral("veri.cer"));
    serviceConfig().apiBase = QUrl(QStringLiteral("http://127.0.0.1:9"));
    serviceConfig().streamBase =
        QUrl(QStringLiteral("https://127.0.0.1:%1").arg(started.value(QLatin1String("port")).toInt()));
    giveWindowAConsumerPair();
    storeTokensBesideProgram();

    int result = 0;
    {
        StandardErrorToFile debugOutput(scratch.filePath(QStringLiteral("debug.log")));
        Widget window;
        window.show();
        auto *list = timelineList(window);
        // The own-posts request fails at once, and its end opens the stream.
        QByteArray said;
        const bool opened = waitFor(
            [&] {
                while (server.canReadLine()) {
                    said = server.readLine().trimmed();
                    if (said == "connected")
                        return true;
                }
                return false;
            },
            60000);
        if (!opened) {
            std::printf("the stream did not open: \"%s\" (debug lines in %s)\n", said.constData(),
                        qPrintable(scratch.filePath(QStringLiteral("debug.log"))));
            scratch.setAutoRemove(false);
            return 1;
        }
        waitFor([] { return false; }, 500); // the idle client, stream open
        const qint64 idle = residentBytes();
        const bool peakRestarted = restartPeakResident();

        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 lastCpu = threadCpuNanoseconds();
        qint64 longestPass = 0;
        qint64 longestCpu = 0;
        int overBound = 0;
        qint64 highest = idle;
        QList<double> passes;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNanoseconds();
            passes.append((now - lastTick) / 1e6);
            longestPass = std::max(longestPass, now - lastTick);
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            overBound += now - lastTick > 50000000 ? 1 : 0;
            lastTick = now;
            lastCpu = cpu;
            if (passes.size() % 16 == 0)
                highest = std::max(highest, residentBytes());
        });

        const int expected = (count + taggedEvery - 1) / taggedEvery;
        clock.start();
        probe.start();
        server.write("go\n");
        const bool complete = waitFor([&] { return list->count() >= expected; }, 600000);
        const double drained = clock.nsecsElapsed() / 1e6;
        probe.stop();
        highest = std::max(highest, residentBytes());
        const qint64 peak = peakRestarted ? peakResidentBytes() : highest;

        bool ordered = list->count() == expected;
        for (int row = 0; ordered && row < list->count(); ++row)
            ordered = list->item(row)->text() == QStringLiteral("backlog %1 #skirmish").arg(row * taggedEvery);

        const double rise = (std::max(peak, highest) - idle) / 1048576.0;
        std::printf("backlog: %d messages (every %d-th tagged), drained in %.0f ms, debug output %.1f MB to a file\n",
                    count, taggedEvery, drained, debugOutput.bytesWritten() / 1e6);
        std::printf("longest event-loop pass:  %8.1f ms   ratio to 50 ms:   %.2f   (median pass %.2f ms, %d of %lld "
                    "passes over 50 ms)\n",
                    longestPass / 1e6, longestPass / 1e6 / 50.0, median(passes), overBound,
                    static_cast<long long>(passes.size()));
        std::printf("  the same in this thread's CPU time: %.1f ms   ratio to 50 ms: %.2f\n", longestCpu / 1e6,
                    longestCpu / 1e6 / 50.0);
        std::printf("resident set over idle:   %8.1f MiB  ratio to 16 MiB:  %.2f   (idle %.1f MiB)\n", rise,
                    rise / 16.0, idle / 1048576.0);
        std::printf("listed %d of %d tagged messages, %s\n", list->count(), expected,
                    ordered ? "all once and in order" : "LOST OR REORDERED");
        if (!complete || !ordered)
            result = 1;
        if (boundMib > 0 && rise >= boundMib) {
            std::printf("the resident set rose by %.1f MiB: OVER THE BOUND of %.0f MiB\n", rise, boundMib);
            result = 1;
        }
        server.write("done\n");
    }
    server.waitForFinished(5000);
    removeClientFilesBesideProgram();
    return result;
}
