// SPDX-License-Identifier: MIT
// The stream framer: messages split anywhere across reads, several per read,
// keep-alives, over-long lines and a bounded buffer.
#include "timeline/streamframer.h"

#include <QtTest>

using Pieces = QList<QByteArray>;
using Lines = QList<QByteArray>;

namespace {

// The sum of several pushes: lines in the order they were completed, and the number of lines
// dropped for their length.
struct Collected
{
    Lines lines;
    int dropped = 0;
};

// The framer is the caller's and stays as the last piece left it, so a test can look at
// bufferedBytes() afterwards or go on feeding it.
Collected feed(StreamFramer &framer, const Pieces &pieces)
{
    Collected collected;
    for (const QByteArray &piece : pieces) {
        const StreamFramer::Result result = framer.push(piece);
        collected.lines += result.lines;
        collected.dropped += result.droppedLines;
    }
    return collected;
}

// These samples have no line end. Each test adds CRLF or LF itself, and the framer is expected to
// return them without it.
const QByteArray tagged = R"({"text":"hello #skirmish","id":1})";
const QByteArray untagged = R"({"text":"plain","id":2})";
const QByteArray preamble = R"({"friends":[1,2,3]})";

} // namespace

class StreamFramerTest : public QObject
{
    Q_OBJECT

private slots:
    void splitAtEveryOffset_data();
    void splitAtEveryOffset();
    void readsAreFramed_data();
    void readsAreFramed();
    void overLongLineIsDroppedAndFramingResumes_data();
    void overLongLineIsDroppedAndFramingResumes();
    void hugeLineKeepsTheBufferBounded();
    void resetForgetsThePartialLine();
};

void StreamFramerTest::splitAtEveryOffset_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<Lines>("expected");

    // Every cut point of these streams is tried, including the one between "\r" and "\n".
    QTest::newRow("one message, CRLF") << (tagged + "\r\n") << Lines{tagged};
    QTest::newRow("one message, LF") << (tagged + "\n") << Lines{tagged};
    QTest::newRow("two messages and keep-alives")
        << ("\r\n" + tagged + "\r\n\r\n" + untagged + "\r\n\r\n") << Lines{tagged, untagged};
    QTest::newRow("preamble then message") << (preamble + "\r\n" + tagged + "\r\n") << Lines{preamble, tagged};
    // A CR belongs to the line end only when an LF follows it directly; elsewhere it is data.
    QTest::newRow("lone CR inside a line stays") << QByteArray("a\rb\r\n") << Lines{"a\rb"};
    // Each of these characters takes several bytes in UTF-8, so some cuts fall inside one. Framing
    // has to work on bytes and must not decode a single read.
    QTest::newRow("Japanese text") << QByteArray(R"({"text":"日本語 #skirmish"})"
                                                 "\r\n")
                                   << Lines{QByteArray(R"({"text":"日本語 #skirmish"})")};
}

void StreamFramerTest::splitAtEveryOffset()
{
    QFETCH(QByteArray, stream);
    QFETCH(Lines, expected);

    // Runs to size() inclusive, so the first and last rounds pair the whole stream with an empty
    // read. Each cut gets a fresh framer.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        StreamFramer framer;
        const Collected collected = feed(framer, {stream.left(cut), stream.mid(cut)});
        QVERIFY2(collected.lines == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QCOMPARE(collected.dropped, 0);
        QCOMPARE(framer.bufferedBytes(), 0);
    }
    // And byte by byte.
    StreamFramer framer;
    Pieces bytes;
    for (char c : stream)
        bytes.append(QByteArray(1, c));
    QCOMPARE(feed(framer, bytes).lines, expected);
}

void StreamFramerTest::readsAreFramed_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<Lines>("expected");
    QTest::addColumn<qsizetype>("leftBuffered");

    QTest::newRow("several per read") << Pieces{tagged + "\r\n" + untagged + "\r\n" + tagged + "\r\n"}
                                      << Lines{tagged, untagged, tagged} << qsizetype(0);
    // The lone "\r" has to be held until the next read shows whether an LF follows. Joined with
    // it, it makes one more blank line, which is not reported.
    QTest::newRow("keep-alives only") << Pieces{"\r\n", "\r\n\r\n", "\n", "\r", "\n"} << Lines{} << qsizetype(0);
    QTest::newRow("blank line of spaces") << Pieces{"  \t \r\n"} << Lines{} << qsizetype(0);
    QTest::newRow("preamble alone") << Pieces{preamble + "\r\n"} << Lines{preamble} << qsizetype(0);
    QTest::newRow("preamble with message in one read")
        << Pieces{preamble + "\r\n" + tagged + "\r\n"} << Lines{preamble, tagged} << qsizetype(0);
    // The first line comes out at once, while the unfinished second one stays buffered with its
    // exact size.
    QTest::newRow("message without its line end waits")
        << Pieces{tagged + "\r\n" + untagged} << Lines{tagged} << qsizetype(untagged.size());
    QTest::newRow("message completed by the next read")
        << Pieces{tagged.left(5), tagged.mid(5) + "\r", "\n" + untagged.left(3), untagged.mid(3) + "\n"}
        << Lines{tagged, untagged} << qsizetype(0);
    QTest::newRow("invalid UTF-8 passes as bytes") << Pieces{QByteArray("{\"text\":\"\xff\xfe\xc3\"}\r"), "\n"}
                                                   << Lines{QByteArray("{\"text\":\"\xff\xfe\xc3\"}")} << qsizetype(0);
    // The lengths are given because a QByteArray made from a plain C string would end at the NUL:
    // a, NUL, b, CR and LF are 5 bytes, and the line is 3.
    QTest::newRow("NUL bytes pass") << Pieces{QByteArray("a\0b\r\n", 5)} << Lines{QByteArray("a\0b", 3)}
                                    << qsizetype(0);
    QTest::newRow("empty reads") << Pieces{"", tagged, "", "\r\n", ""} << Lines{tagged} << qsizetype(0);
}

void StreamFramerTest::readsAreFramed()
{
    QFETCH(Pieces, pieces);
    QFETCH(Lines, expected);
    QFETCH(qsizetype, leftBuffered);

    StreamFramer framer;
    const Collected collected = feed(framer, pieces);
    QCOMPARE(collected.lines, expected);
    QCOMPARE(collected.dropped, 0);
    QCOMPARE(framer.bufferedBytes(), leftBuffered);
}

void StreamFramerTest::overLongLineIsDroppedAndFramingResumes_data()
{
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<Lines>("expected");
    QTest::addColumn<int>("dropped");

    // Bound of 16 bytes per line (line end not counted).
    const QByteArray sixteen(16, 'x');
    const QByteArray seventeen(17, 'y');
    QTest::newRow("line at the bound is kept, CRLF") << Pieces{sixteen + "\r\n"} << Lines{sixteen} << 0;
    // After the first read 17 bytes have arrived with no LF yet. The last is a CR that may belong
    // to the line end, so the line must not be dropped at this point.
    QTest::newRow("line at the bound is kept, split before LF") << Pieces{sixteen + "\r", "\n"} << Lines{sixteen} << 0;
    QTest::newRow("line at the bound is kept, LF") << Pieces{sixteen + "\n"} << Lines{sixteen} << 0;
    QTest::newRow("one over in one read") << Pieces{seventeen + "\r\nok\r\n"} << Lines{"ok"} << 1;
    // The LF that arrives later only ends the skipping; it must not count a second drop or yield
    // an empty line.
    QTest::newRow("one over, split before LF") << Pieces{seventeen + "\r", "\nok\r\n"} << Lines{"ok"} << 1;
    // The second read brings the line to 20 bytes and over the bound. The third read still belongs
    // to the same line, so the count stays 1.
    QTest::newRow("over the bound across reads")
        << Pieces{"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc\r\n", "ok\r\n"} << Lines{"ok"} << 1;
    QTest::newRow("resync inside the same read as the overflow")
        << Pieces{"aaaaaaaaaa", QByteArray(30, 'b') + "\nok\n"} << Lines{"ok"} << 1;
    QTest::newRow("two over-long lines") << Pieces{seventeen + "\n" + seventeen + "\nok\n"} << Lines{"ok"} << 2;
    // The two runs of 17 bytes have no line end between them, so they are one line of 34 bytes and
    // one drop. The complete line before them still has to be delivered.
    QTest::newRow("good, over-long, good")
        << Pieces{"one\r\n" + seventeen, seventeen, "\r\ntwo\r\n"} << Lines{"one", "two"} << 1;
}

void StreamFramerTest::overLongLineIsDroppedAndFramingResumes()
{
    QFETCH(Pieces, pieces);
    QFETCH(Lines, expected);
    QFETCH(int, dropped);

    StreamFramer framer(16);
    const Collected collected = feed(framer, pieces);
    QCOMPARE(collected.lines, expected);
    QCOMPARE(collected.dropped, dropped);
    // Each row ends on a line end, so nothing may be left, neither a partial line nor bytes of a
    // skipped one.
    QCOMPARE(framer.bufferedBytes(), 0);
}

void StreamFramerTest::hugeLineKeepsTheBufferBounded()
{
    // 100 MB without a line end, in 64 KiB reads, then a good message.
    StreamFramer framer;
    const QByteArray piece(64 * 1024, 'z');
    const qsizetype total = 100 * 1000 * 1000;
    int dropped = 0;
    qsizetype largest = 0;
    // Sends whole pieces until the total is reached, 1526 pushes in all. The line counts as
    // dropped once, when it passes the bound; later pieces are thrown away without being stored.
    for (qsizetype sent = 0; sent < total; sent += piece.size()) {
        const StreamFramer::Result result = framer.push(piece);
        QVERIFY(result.lines.isEmpty());
        dropped += result.droppedLines;
        largest = qMax(largest, framer.bufferedBytes());
    }
    QVERIFY(largest <= StreamFramer::defaultMaxLineLength);
    QCOMPARE(framer.bufferedBytes(), 0);
    QCOMPARE(dropped, 1);

    // The leading CRLF closes the over-long line. The message right after it in the same read has
    // to come through, with no further drop counted.
    const StreamFramer::Result after = framer.push("\r\n" + tagged + "\r\n");
    QCOMPARE(after.lines, Lines{tagged});
    QCOMPARE(after.droppedLines, 0);
}

void StreamFramerTest::resetForgetsThePartialLine()
{
    StreamFramer framer;
    framer.push(tagged.left(10));
    QCOMPARE(framer.bufferedBytes(), 10);
    // Without this the ten bytes would be put in front of the next stream's first line and spoil
    // it.
    framer.reset();
    QCOMPARE(framer.bufferedBytes(), 0);
    QCOMPARE(framer.push(untagged + "\r\n").lines, Lines{untagged});

    // A reset also ends the skipping of an over-long line.
    StreamFramer bounded(4);
    // Seven bytes against a bound of 4: the drop is reported at once, before any line end, and the
    // framer is left skipping.
    QCOMPARE(bounded.push("toolong").droppedLines, 1);
    bounded.reset();
    // If the skipping outlived the reset, "ok" would be taken for the tail of the dropped line and
    // lost.
    QCOMPARE(bounded.push("ok\r\n").lines, Lines{"ok"});
}

// Framing needs nothing from the GUI, so the test runs on a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(StreamFramerTest)
#include "tst_streamframer.moc"
