// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>

// Splits a byte stream into its line-terminated messages. Bytes are buffered
// across reads, so a message may arrive in any number of pieces; "\r\n" and "\n"
// both end a line, even when a read ends between "\r" and "\n". Blank lines
// (keep-alives) are skipped. A line longer than the bound is dropped whole and
// the framer resynchronises at the next line end, so the buffer never holds more
// than the bound.
class StreamFramer
{
public:
    static constexpr qsizetype defaultMaxLineLength = 1 << 20;

    struct Result
    {
        QList<QByteArray> lines; // complete, non-blank lines without their line ends, in order
        int droppedLines = 0;    // over-long lines dropped during this push
    };

    explicit StreamFramer(qsizetype maxLineLength = defaultMaxLineLength);

    Result push(const QByteArray &bytes);
    void reset();
    qsizetype bufferedBytes() const;

private:
    QByteArray pending;
    qsizetype maxLineLength;
    bool discarding = false; // inside an over-long line: skip to its end
};
