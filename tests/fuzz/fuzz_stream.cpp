// SPDX-License-Identifier: MIT
// Arbitrary bytes through the stream framer and the decisions that the
// timeline and the own-posts tables take on them. The first byte chooses how
// the rest is cut into reads; the rest is the stream.
#include "timeline/streamframer.h"
#include "timeline/timelinemessages.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qsizetype bound = 4096; // small, so over-long lines happen often

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkLines(const StreamFramer::Result &result)
{
    for (const QByteArray &line : result.lines) {
        require(!line.isEmpty());
        require(line.size() <= bound);
        require(!line.contains('\n'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray stream(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    // The whole stream in one read ...
    StreamFramer whole(bound);
    const StreamFramer::Result once = whole.push(stream);
    checkLines(once);

    // ... and cut into reads of varying size must frame the same way.
    StreamFramer pieces(bound);
    QList<QByteArray> lines;
    int dropped = 0;
    uint32_t state = data[0] | 1u;
    for (qsizetype pos = 0; pos < stream.size();) {
        state = state * 1103515245u + 12345u;
        const qsizetype length = 1 + qsizetype((state >> 16) % (data[0] + 1u));
        const StreamFramer::Result result = pieces.push(stream.mid(pos, length));
        checkLines(result);
        require(pieces.bufferedBytes() <= bound + 1);
        lines += result.lines;
        dropped += result.droppedLines;
        pos += length;
    }
    require(lines == once.lines);
    require(dropped == once.droppedLines);
    require(pieces.bufferedBytes() == whole.bufferedBytes());

    for (const QByteArray &line : lines) {
        const StreamMessageDecision decision = decideStreamMessage(line);
        require(decision.parsed() == decision.problem.empty());
        require(decision.listed.size() <= decision.texts.size());
        for (const QString &text : decision.listed)
            require(carriesHashtag(text));
    }

    const OwnPostsDecision posts = decideOwnPosts(stream);
    require(posts.timeCells.size() <= 130);
    require(posts.textCells.size() <= 10);
    for (const TableCell &cell : posts.timeCells)
        require(cell.row >= 0 && cell.row < 130 && cell.text.size() <= 11);
    for (const TableCell &cell : posts.textCells)
        require(cell.row >= 0 && cell.row < 10);
    return 0;
}
