#include "app/gridreflow.h"

#include <QtTest>

#include <optional>

Q_DECLARE_METATYPE(GridReflowGeometry)

namespace {
// Right edges of a first row of `columns` buttons of `width` pixels, starting
// at `margin` with `spacing` between them.
QList<int> rowEdges(int columns, int width = 130, int spacing = 6, int margin = 9)
{
    QList<int> edges;
    for (int i = 0; i < columns; ++i)
        edges.append(margin + width * (i + 1) + spacing * i);
    return edges;
}

GridReflowGeometry geometry(const QList<int> &edges, int boxX, int boxWidth, int items,
                            int buttonWidth = 130, int spacing = 6)
{
    GridReflowGeometry g;
    g.firstRowRightEdges = edges;
    g.lastButtonWidth = buttonWidth;
    g.groupBoxX = boxX;
    g.groupBoxWidth = boxWidth;
    g.horizontalSpacing = spacing;
    g.firstItemWidgetWidth = buttonWidth;
    g.itemCount = items;
    return g;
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
    QTest::addColumn<GridReflowGeometry>("geometry");
    QTest::addColumn<int>("columns"); // 0: no change

    // Ten buttons in one row end at 139, 275, 411, 547, 683, ..., 1363.
    const QList<int> ten = rowEdges(10);
    QTest::newRow("no buttons") << geometry({}, 0, 600, 0) << 0;

    QTest::newRow("shrink: box edge between 4th and 5th button") << geometry(ten, 0, 600, 10) << 4;
    QTest::newRow("shrink: group box x counts") << geometry(ten, 100, 500, 10) << 4;
    QTest::newRow("shrink: box edge just past the 5th button") << geometry(ten, 0, 684, 10) << 5;
    QTest::newRow("shrink: box edge on the 4th button's edge") << geometry(ten, 0, 547, 10) << 3;
    QTest::newRow("shrink: only the first button fits") << geometry(ten, 0, 140, 10) << 1;
    QTest::newRow("shrink: first button ends on the box edge") << geometry(ten, 0, 139, 10) << 0;
    QTest::newRow("shrink: first button ends right of the box") << geometry(ten, 0, 100, 10) << 0;

    // Four columns (c = 3, E = 547, w = 130, s = 6): one more column needs 683.
    const QList<int> four = rowEdges(4);
    QTest::newRow("grow: box edge on the row's edge") << geometry(four, 0, 547, 10) << 0;
    QTest::newRow("grow: box edge at E + s + w") << geometry(four, 0, 683, 10) << 0;
    QTest::newRow("grow: one pixel more gives c + 2") << geometry(four, 0, 684, 10) << 5;
    QTest::newRow("grow: room for exactly two more") << geometry(four, 0, 819, 10) << 6;
    QTest::newRow("grow: just short of two more") << geometry(four, 0, 818, 10) << 5;
    QTest::newRow("grow: without spacing a column fits in 680") << geometry(four, 0, 680, 10, 130, 0) << 5;
    QTest::newRow("grow: with spacing 6 it does not") << geometry(four, 0, 680, 10) << 0;
    QTest::newRow("grow: as many columns as buttons") << geometry(four, 0, 684, 5) << 5;
    QTest::newRow("grow: more columns than buttons") << geometry(four, 0, 684, 4) << 0;
    QTest::newRow("grow: far wider than all buttons: one row of all six") << geometry(four, 0, 2000, 6) << 6;
    QTest::newRow("grow: one more column fits than buttons: one row") << geometry(four, 0, 819, 5) << 5;
    QTest::newRow("grow: one column in a wide window: one row of all three")
        << geometry(rowEdges(1), 0, 2000, 3) << 3;
    QTest::newRow("grow: one row of all ten already fits") << geometry(ten, 0, 1980, 10) << 0;

    // One-pixel buttons without spacing: the k-th added column needs k + 1.
    const QList<int> tiny = rowEdges(1, 1, 0, 0);
    QTest::newRow("grow: 199 added columns still counted")
        << geometry(tiny, 0, 199, 500, 1, 0) << 199;
    QTest::newRow("grow: beyond 199 added columns") << geometry(tiny, 0, 200, 500, 1, 0) << 0;
    QTest::newRow("grow: far beyond 199 added columns") << geometry(tiny, 0, 1000, 5000, 1, 0) << 0;
    QTest::newRow("grow: beyond 199 added columns with few buttons") << geometry(tiny, 0, 1000, 3, 1, 0) << 0;
}

void TestGridReflow::columns()
{
    QFETCH(GridReflowGeometry, geometry);
    QFETCH(int, columns);
    const std::optional<int> result = reflowColumnCount(geometry);
    QCOMPARE(result.value_or(0), columns);
}

QTEST_GUILESS_MAIN(TestGridReflow)
#include "tst_gridreflow.moc"
