// SPDX-License-Identifier: MIT
// The stream read pacer: bounded portions, the rest announced in the next
// event-loop pass, nothing lost or reordered, nothing announced for a closed
// or drained device.
#include "stream/streamreadpacer.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QByteArray numberedBytes(int size)
{
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; i < size; ++i)
        bytes.append(char('a' + (i * 7 + i / 26) % 26));
    return bytes;
}

std::unique_ptr<QBuffer> openBuffer(const QByteArray &bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

class StreamReadPacerTest : public QObject
{
    Q_OBJECT

private slots:
    void portionsArriveInOrderOnePerPass_data();
    void portionsArriveInOrderOnePerPass();
    void severalTakesInOnePassShareOneAnnouncement();
    void drainedOrClosedDeviceAnnouncesNothing();
    void onePacerPerDeviceEndingWithIt();
};

void StreamReadPacerTest::portionsArriveInOrderOnePerPass_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("passes");

    QTest::newRow("less than a portion") << 100 << 1000 << 1;
    QTest::newRow("exactly a portion") << 1000 << 1000 << 1;
    QTest::newRow("one byte over") << 1001 << 1000 << 2;
    QTest::newRow("many portions") << 10 * 1000 + 7 << 1000 << 11;
    QTest::newRow("one byte at a time") << 50 << 1 << 50;
}

void StreamReadPacerTest::portionsArriveInOrderOnePerPass()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(int, passes);

    const QByteArray original = numberedBytes(size);
    auto buffer = openBuffer(original);
    StreamReadPacer *pacer = StreamReadPacer::of(buffer.get());
    QByteArray received;
    int takes = 0;
    auto takeOne = [&] {
        const QByteArray portion = pacer->take(limit);
        QVERIFY(portion.size() <= limit);
        received += portion;
        ++takes;
    };
    connect(pacer, &StreamReadPacer::moreWaiting, this, takeOne);

    takeOne();
    // Each further portion waits for the event loop: nothing more in this pass.
    QCOMPARE(takes, 1);
    QCOMPARE(pacer->morePending(), size > limit);
    QTRY_COMPARE(received.size(), original.size());
    QCOMPARE(received, original);
    QCoreApplication::processEvents();
    QCOMPARE(takes, passes);
    QVERIFY(!pacer->morePending());
}

void StreamReadPacerTest::severalTakesInOnePassShareOneAnnouncement()
{
    auto buffer = openBuffer(numberedBytes(5000));
    StreamReadPacer *pacer = StreamReadPacer::of(buffer.get());
    QSignalSpy announced(pacer, &StreamReadPacer::moreWaiting);
    QByteArray received = pacer->take(1000);
    received += pacer->take(1000); // a second readyRead in the same pass
    QCOMPARE(received.size(), 2000);
    QCoreApplication::processEvents();
    QCOMPARE(announced.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(announced.count(), 1); // announced again only after a take
}

void StreamReadPacerTest::drainedOrClosedDeviceAnnouncesNothing()
{
    // Drained meanwhile by someone else: the announcement is dropped.
    auto drained = openBuffer(numberedBytes(3000));
    StreamReadPacer *pacer = StreamReadPacer::of(drained.get());
    QSignalSpy drainedSpy(pacer, &StreamReadPacer::moreWaiting);
    QCOMPARE(pacer->take(1000).size(), 1000);
    drained->readAll();
    QCoreApplication::processEvents();
    QCOMPARE(drainedSpy.count(), 0);

    // Closed (an aborted reply): nothing is read and nothing announced.
    auto closed = openBuffer(numberedBytes(3000));
    StreamReadPacer *closedPacer = StreamReadPacer::of(closed.get());
    QSignalSpy closedSpy(closedPacer, &StreamReadPacer::moreWaiting);
    QCOMPARE(closedPacer->take(1000).size(), 1000);
    closed->close();
    QCoreApplication::processEvents();
    QCOMPARE(closedSpy.count(), 0);
    QCOMPARE(closedPacer->take(1000), QByteArray());
}

void StreamReadPacerTest::onePacerPerDeviceEndingWithIt()
{
    auto first = openBuffer(numberedBytes(3000));
    auto second = openBuffer(numberedBytes(3000));
    StreamReadPacer *pacer = StreamReadPacer::of(first.get());
    QCOMPARE(StreamReadPacer::of(first.get()), pacer);
    QVERIFY(StreamReadPacer::of(second.get()) != pacer);

    // A device gone with an announcement still due takes its pacer along.
    QSignalSpy destroyed(pacer, &QObject::destroyed);
    pacer->take(1000);
    first.reset();
    QCOMPARE(destroyed.count(), 1);
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(StreamReadPacerTest)
#include "tst_streamreadpacer.moc"
