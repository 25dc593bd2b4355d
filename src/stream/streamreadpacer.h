// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>

class QIODevice;

// Hands the stream's bytes to the reader in bounded portions. A backlog (the
// client was busy, the network caught up) would otherwise be read and handled
// in one piece, freezing the window for as long as that takes and holding the
// whole backlog in memory. Each take() reads at most `bytesPerPass`; when more
// is waiting, moreWaiting() is emitted once in the next event-loop pass, so
// painting and input get their turn in between. Together with a bounded read
// buffer on the reply, the rest stays with the network's own flow control.
//
// The pacer lives as a child of its device and is made on first use, so it
// ends with the device and a new stream starts with a fresh one (the pattern
// of base/childobject.h).
class StreamReadPacer : public QObject
{
    Q_OBJECT

public:
    // What one event-loop pass hands to the reader, and what Qt may buffer
    // for the stream reply beyond it before the network waits for us.
    static constexpr qint64 bytesPerPass = 64 * 1024;
    static constexpr qint64 replyBufferSize = 256 * 1024;

    static StreamReadPacer *of(QIODevice *device);

    // Reads at most `limit` bytes, in stream order.
    QByteArray take(qint64 limit = bytesPerPass);
    bool morePending() const { return pending; }

signals:
    void moreWaiting();

private:
    explicit StreamReadPacer(QIODevice *device);
    void announce();

    QIODevice *device;
    bool pending = false;
};
