// SPDX-License-Identifier: MIT
// Linked into both programs that bench_startup starts: at the end of the
// event-loop pass that first paints a window, prints "painted <peak resident
// bytes>" and ends the process at once.
#ifdef SKIRMISH_PROBE_IN_CLIENT
#include "net/serviceconfig.h"
#endif

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

long long peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

class FirstPaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            seen = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %lld\n", peakResidentBytes());
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }

private:
    bool seen = false;
};

void watchForFirstPaint()
{
    qApp->installEventFilter(new FirstPaint(qApp));
#ifdef SKIRMISH_PROBE_IN_CLIENT
    // The own-posts request goes out as usual, to a port that refuses it.
    serviceConfig().apiBase = QUrl(QStringLiteral("https://127.0.0.1:9"));
    serviceConfig().streamBase = QUrl(QStringLiteral("https://127.0.0.1:9"));
    serviceConfig().consumerKey = QStringLiteral("benchConsumerKey00001");
    serviceConfig().consumerSecret = QStringLiteral("benchConsumerSecret0000000001");
#endif
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchForFirstPaint)
