#pragma once

#include <QList>

#include <optional>

// The geometry the command-button grid is reflowed from, all in pixels. The
// buttons' edges are in their parent's coordinates, the group box's in its own
// parent's, as the window reads them.
struct GridReflowGeometry
{
    // Right edge (x + width) of the button in each column of the first row,
    // from column 0 to the last column that holds one.
    QList<int> firstRowRightEdges;
    int lastButtonWidth = 0;      // frame width of the last button of the first row
    int groupBoxX = 0;            // frame x of the group box around the grid
    int groupBoxWidth = 0;        // frame width of the group box
    int horizontalSpacing = 0;    // the grid's horizontal spacing
    int firstItemWidgetWidth = 0; // width of the widget of the grid's item 0
    int itemCount = 0;            // number of items in the grid
};

// The number of columns to lay the buttons out in, or nothing when the grid
// stays as it is. A first row wider than the group box shrinks to the columns
// that end inside it; room for more grows it by the columns of the first
// button's width that fit; when more would fit than there are buttons, all
// buttons go into one row.
std::optional<int> reflowColumnCount(const GridReflowGeometry &geometry);
