// SPDX-License-Identifier: MIT
#include "stream/streamreadpacer.h"

#include "base/childobject.h"

#include <QIODevice>
#include <QTimer>

// Reads a device in portions and lets the event loop run between them. take() reads once and, if
// bytes remain, queues announce(), whose moreWaiting() asks the reader to call take() again.
StreamReadPacer *StreamReadPacer::of(QIODevice *device)
{
    return findOrMakeChild<StreamReadPacer>(device, "streamReadPacer",
                                            [device] { return new StreamReadPacer(device); });
}

StreamReadPacer::StreamReadPacer(QIODevice *device) : QObject(device), device(device) {}

QByteArray StreamReadPacer::take(qint64 limit)
{
    if (!device->isOpen())
        return QByteArray();
    // A limit of 0 or less still reads one byte, so a backlog keeps shrinking.
    const QByteArray bytes = device->read(qMax<qint64>(1, limit));
    if (device->bytesAvailable() > 0 && !pending) {
        pending = true;
        QTimer::singleShot(0, this, &StreamReadPacer::announce);
    }
    return bytes;
}

void StreamReadPacer::announce()
{
    // Cleared before the signal, so a take() called from its handler can queue the next pass.
    pending = false;
    if (device->isOpen() && device->bytesAvailable() > 0)
        emit moreWaiting();
}
