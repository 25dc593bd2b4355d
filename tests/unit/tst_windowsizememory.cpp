// SPDX-License-Identifier: MIT
// Which window sizes are saved: only those the user gives the window, never
// the ones that starting sets (a restored size clamped to a small or scaled
// screen, the nudge when the window is shown).
#include "app/windowsizememory.h"

#include <QtTest>

class WindowSizeMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void startingSavesNothing();
    void userResizesAreSaved();
    void showingAgainSavesNothingOfItsOwn();
};

void WindowSizeMemoryTest::startingSavesNothing()
{
    WindowSizeMemory memory;
    // The restore and the pending resize of the first show come before the start ends.
    QVERIFY(!memory.saves(QSize(400, 300)));
    memory.showing();
    QVERIFY(!memory.saves(QSize(399, 300)));
    QVERIFY(!memory.saves(QSize(400, 300)));
    memory.started(QSize(400, 300));
    // The platform confirming the size the start left.
    QVERIFY(!memory.saves(QSize(400, 300)));
}

void WindowSizeMemoryTest::userResizesAreSaved()
{
    WindowSizeMemory memory;
    memory.showing();
    memory.started(QSize(400, 300));
    QVERIFY(memory.saves(QSize(1920, 1080))); // maximized
    // Back to the start's size is a size the user chose too.
    QVERIFY(memory.saves(QSize(400, 300)));
    QVERIFY(memory.saves(QSize(500, 300)));
}

void WindowSizeMemoryTest::showingAgainSavesNothingOfItsOwn()
{
    WindowSizeMemory memory;
    memory.showing();
    memory.started(QSize(400, 300));
    // Shown again (after being hidden): its nudge is not the user's.
    memory.showing();
    QVERIFY(!memory.saves(QSize(399, 300)));
    QVERIFY(!memory.saves(QSize(400, 300)));
    memory.started(QSize(400, 300));
    QVERIFY(!memory.saves(QSize(400, 300)));
    QVERIFY(memory.saves(QSize(640, 480)));
}

QTEST_GUILESS_MAIN(WindowSizeMemoryTest)
#include "tst_windowsizememory.moc"
