/*
 * Hands out a device's bytes in limited portions and, when some are left over, emits moreWaiting()
 * from the event loop so that the reader can come back for them. The pacer is a named child of its
 * device, which is how of() finds it again.
 */
#include "net/streamreadpacer.h"

#include <QIODevice>
#include <QTimer>

namespace {
const char pacerName[] = "streamReadPacer";
}

StreamReadPacer *StreamReadPacer::of(QIODevice *device)
{
    auto *pacer = device->findChild<StreamReadPacer *>(QLatin1String(pacerName), Qt::FindDirectChildrenOnly);
    return pacer ? pacer : new StreamReadPacer(device);
}

StreamReadPacer::StreamReadPacer(QIODevice *device) : QObject(device), device(device)
{
    setObjectName(QLatin1String(pacerName));
}

QByteArray StreamReadPacer::take(qint64 limit)
{
    if (!device->isOpen())
        return QByteArray();
    const QByteArray bytes = device->read(qMax<qint64>(1, limit));
    // However many takes leave bytes behind, one announcement is queued at a time.
    if (device->bytesAvailable() > 0 && !pending) {
        pending = true;
        QTimer::singleShot(0, this, &StreamReadPacer::announce);
    }
    return bytes;
}

void StreamReadPacer::announce()
{
    pending = false;
    // The device may have been closed or read empty since the timer was set.
    if (device->isOpen() && device->bytesAvailable() > 0)
        emit moreWaiting();
}
