// SPDX-License-Identifier: MIT
#include "app/gridreflow.h"

#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(GridRoom)

namespace {
// Buttons of 130 x 23 with spacing 6 (the window's own) in a room of the given
// size; a scroll bar takes 15 pixels.
GridRoom room(int width, int height, int buttons, int cellWidth = 130, int spacing = 6)
{
    GridRoom r;
    r.width = width;
    r.height = height;
    r.scrollBarWidth = 15;
    r.cellWidth = cellWidth;
    r.cellHeight = 23;
    r.horizontalSpacing = spacing;
    r.verticalSpacing = spacing;
    r.buttons = buttons;
    return r;
}
}

class TestGridReflow : public QObject
{
    Q_OBJECT

private slots:
    void columns_data();
    void columns();
};

void TestGridReflow::columns_data()
{
    QTest::addColumn<GridRoom>("room");
    QTest::addColumn<int>("columns");

    const int tall = 10000;
    QTest::newRow("no buttons") << room(600, tall, 0) << 0;
    // Four columns take 4 x 130 + 3 x 6 = 538 pixels.
    QTest::newRow("exactly four fit") << room(538, tall, 10) << 4;
    QTest::newRow("one pixel short of four") << room(537, tall, 10) << 3;
    QTest::newRow("between four and five") << room(600, tall, 10) << 4;
    QTest::newRow("without spacing five fit in 650") << room(650, tall, 10, 130, 0) << 5;
    QTest::newRow("not even one fits: one column") << room(100, tall, 10) << 1;
    QTest::newRow("no room at all: one column") << room(-20, tall, 10) << 1;
    QTest::newRow("more fit than there are buttons: one row") << room(5000, tall, 10) << 10;
    QTest::newRow("a maximized window from one column") << room(1900, tall, 30) << 14;
    // Ten buttons in four columns make three rows (81 pixels): in a room of
    // one row's height a vertical scroll bar comes, and four no longer fit.
    QTest::newRow("rows taller than the room: the scroll bar's width is kept free") << room(538, 23, 10) << 3;
    QTest::newRow("rows exactly as tall as the room") << room(538, 81, 10) << 4;
    QTest::newRow("one row needs no scroll bar") << room(5000, 23, 10) << 10;
    // Their rows are far taller than the room: the scroll bar takes its width.
    QTest::newRow("a hundred thousand buttons") << room(1900, tall, 100000) << 13;
    QTest::newRow("widths too large to add in int")
        << room(std::numeric_limits<int>::max(), tall, 5, std::numeric_limits<int>::max() / 4) << 3;
}

void TestGridReflow::columns()
{
    QFETCH(GridRoom, room);
    QFETCH(int, columns);
    QCOMPARE(gridColumns(room), columns);
}

QTEST_GUILESS_MAIN(TestGridReflow)
#include "tst_gridreflow.moc"
