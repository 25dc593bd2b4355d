// SPDX-License-Identifier: MIT
// Start-up to the first paint: the client's own program (with a stored token
// pair and its window size, as on a usual start) against a bare program that
// shows the same form, started in alternation. Time from process start to the
// end of the pass that first paints the window, and the peak resident set
// then; medians over the runs.
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

struct Start
{
    double milliseconds = 0;
    qint64 peak = 0;
};

bool startOnce(const QString &program, Start *start)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(30000))
            return false;
    }
    start->milliseconds = timer.nsecsElapsed() / 1e6;
    const QByteArray line = process.readLine().trimmed();
    process.waitForFinished(10000);
    if (!line.startsWith("painted "))
        return false;
    start->peak = line.mid(8).toLongLong();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QString dir = QCoreApplication::applicationDirPath();
    const QString client = dir + QStringLiteral("/bench_startup_client");
    const QString bare = dir + QStringLiteral("/bench_startup_bare");

    // A usual start: a stored token pair (so the own-posts request goes out)
    // and the window size of the last run, the bare form's own size.
    QFile tokens(dir + QStringLiteral("/verification.ini"));
    tokens.open(QIODevice::WriteOnly | QIODevice::Truncate);
    tokens.write("[General]\nnumber=1234567\noauth_token=bench-token\noauth_token_secret=bench-secret\n");
    tokens.close();
    QFile size(dir + QStringLiteral("/size.ini"));
    size.open(QIODevice::WriteOnly | QIODevice::Truncate);
    size.write("[General]\nwidth=780\nheight=569\n");
    size.close();

    QList<double> clientTimes, bareTimes, clientPeaks, barePeaks;
    for (int run = 0; run < runs + 1; ++run) {
        Start clientStart, bareStart;
        if (!startOnce(bare, &bareStart) || !startOnce(client, &clientStart)) {
            std::fprintf(stderr, "a program did not report its first paint\n");
            return 1;
        }
        if (run == 0)
            continue; // both warm the file cache first
        clientTimes.append(clientStart.milliseconds);
        bareTimes.append(bareStart.milliseconds);
        clientPeaks.append(clientStart.peak / 1048576.0);
        barePeaks.append(bareStart.peak / 1048576.0);
    }
    QFile::remove(tokens.fileName());
    QFile::remove(size.fileName());

    std::printf("start to first paint, medians of %d alternating runs\n", runs);
    std::printf("bare form:  %7.1f ms  peak resident %6.1f MiB\n", median(bareTimes), median(barePeaks));
    std::printf("client:     %7.1f ms  peak resident %6.1f MiB\n", median(clientTimes), median(clientPeaks));
    std::printf("start-up ratio %.2f (target 1.3), peak resident ratio %.2f (target 1.2)\n",
                median(clientTimes) / median(bareTimes), median(clientPeaks) / median(barePeaks));
    return 0;
}
