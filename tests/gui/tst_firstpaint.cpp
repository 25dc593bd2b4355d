// SPDX-License-Identifier: MIT
// Work deferred until a window's first paint: after that paint and once, at
// the first event-loop pass for a window that is not shown, after the latest
// time for one that never paints, and never for a window already gone.
#include "window/firstpaint.h"

#include <QPaintEvent>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace {

class PaintCountingWindow : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class FirstPaintTest : public QObject
{
    Q_OBJECT

private slots:
    void runsOnceAfterTheFirstPaint();
    void hiddenWindowRunsAtTheFirstPass();
    void unpaintedWindowRunsAtTheLatest();
    void goneWindowRunsNothing();
};

void FirstPaintTest::runsOnceAfterTheFirstPaint()
{
    PaintCountingWindow window;
    QList<int> paintsSeen;
    whenFirstPainted(
        &window, [&] { paintsSeen.append(window.paints); }, 60000);
    window.show();
    QCOMPARE(paintsSeen, QList<int>{}); // not while showing
    QTRY_COMPARE(paintsSeen.size(), 1);
    QVERIFY(paintsSeen.first() >= 1);

    // Later paints run nothing more.
    window.update();
    window.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(paintsSeen.size(), 1);
}

void FirstPaintTest::hiddenWindowRunsAtTheFirstPass()
{
    PaintCountingWindow window;
    int runs = 0;
    whenFirstPainted(
        &window, [&] { ++runs; }, 60000);
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
    QCOMPARE(window.paints, 0);
}

void FirstPaintTest::unpaintedWindowRunsAtTheLatest()
{
    // Shown, but it never paints.
    PaintCountingWindow window;
    window.setUpdatesEnabled(false);
    window.show();
    int runs = 0;
    whenFirstPainted(
        &window, [&] { ++runs; }, 300);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QCOMPARE(window.paints, 0);
}

void FirstPaintTest::goneWindowRunsNothing()
{
    auto window = std::make_unique<PaintCountingWindow>();
    int runs = 0;
    whenFirstPainted(
        window.get(), [&] { ++runs; }, 50);
    window->show();
    window.reset();

    // A window that never paints, with a later latest time: once it has run,
    // every moment the first one could have run is past.
    PaintCountingWindow witness;
    witness.setUpdatesEnabled(false);
    witness.show();
    int witnessRuns = 0;
    whenFirstPainted(
        &witness, [&] { ++witnessRuns; }, 100);
    QTRY_COMPARE(witnessRuns, 1);
    QCOMPARE(runs, 0);
}

QTEST_MAIN(FirstPaintTest)
#include "tst_firstpaint.moc"
