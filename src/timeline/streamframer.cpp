// SPDX-License-Identifier: MIT
#include "timeline/streamframer.h"

#include <cstring>

namespace {

// Keep-alives are empty lines; a line of blanks carries no message either.
bool isBlank(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    }
    return true;
}

} // namespace

StreamFramer::StreamFramer(qsizetype maxLength) : maxLineLength(maxLength < 1 ? 1 : maxLength) {}

// Every byte is looked at once: the search for the next line end starts at the
// new bytes, never at the beginning of what is already buffered.
StreamFramer::Result StreamFramer::push(const QByteArray &bytes)
{
    Result result;
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;

    while (pos < size) {
        const void *found = std::memchr(data + pos, '\n', size_t(size - pos));
        if (!found) {
            const qsizetype rest = size - pos;
            if (discarding)
                break;
            // A trailing "\r" may be the first half of the line end, so it is
            // not counted against the line until the next read settles it.
            const qsizetype allowed = maxLineLength + (data[size - 1] == '\r' ? 1 : 0);
            if (pending.size() + rest > allowed) {
                pending.clear();
                discarding = true;
                ++result.droppedLines;
            } else {
                pending.append(data + pos, rest);
            }
            break;
        }

        const qsizetype end = static_cast<const char *>(found) - data;
        const qsizetype pieceLength = end - pos;
        if (discarding) {
            // The over-long line ends here; the next one is read normally.
            discarding = false;
            pos = end + 1;
            continue;
        }

        qsizetype lineLength = pending.size() + pieceLength;
        const bool crBeforeEnd =
            pieceLength > 0 ? data[end - 1] == '\r' : (!pending.isEmpty() && pending.endsWith('\r'));
        if (crBeforeEnd)
            --lineLength;

        if (lineLength > maxLineLength) {
            pending.clear();
            ++result.droppedLines;
        } else if (pending.isEmpty()) {
            if (!isBlank(data + pos, lineLength))
                result.lines.append(QByteArray(data + pos, lineLength));
        } else {
            pending.append(data + pos, pieceLength);
            pending.truncate(lineLength);
            if (!isBlank(pending.constData(), pending.size()))
                result.lines.append(pending);
            pending.clear();
        }
        pos = end + 1;
    }
    return result;
}

void StreamFramer::reset()
{
    pending.clear();
    discarding = false;
}

qsizetype StreamFramer::bufferedBytes() const
{
    return pending.size();
}
