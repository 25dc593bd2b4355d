// SPDX-License-Identifier: MIT
// The window's side of the command-button reflow: reads the room the grid
// has after the resize, lets gridColumns decide, and lays the buttons out again.
#include "app/gridreflow.h"
#include "app/widget.h"
#include "app/widgetform.h"

#include <QGridLayout>
#include <QLayoutItem>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace {

// The columns the grid's items stand in now: laid out row by row, the first
// item of the second row tells.
bool standsIn(QGridLayout *grid, int columns)
{
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(std::min(columns, grid->count()) - 1, &row, &column, &rowSpan, &columnSpan);
    if (row != 0 || column != std::min(columns, grid->count()) - 1)
        return false;
    if (grid->count() <= columns)
        return true;
    grid->getItemPosition(columns, &row, &column, &rowSpan, &columnSpan);
    return row == 1 && column == 0;
}

int horizontalMargins(const QLayout *layout)
{
    const QMargins margins = layout->contentsMargins();
    return margins.left() + margins.right();
}

int verticalMargins(const QLayout *layout)
{
    const QMargins margins = layout->contentsMargins();
    return margins.top() + margins.bottom();
}

} // namespace

void Widget::reflowCommandButtons()
{
    QGridLayout *grid = ui->buttonsGridLayout;
    const int count = grid->count();
    if (count == 0)
        return;

    // The scroll area has its new size already: the window's layout resizes
    // the children before the window hears of its own resize.
    const QRect inside = ui->scrollArea->contentsRect();
    const QLayout *contents = ui->scrollAreaWidgetContents->layout();
    GridRoom room;
    room.width = inside.width() - horizontalMargins(contents) - horizontalMargins(grid);
    room.height = inside.height() - verticalMargins(contents) - verticalMargins(grid);
    room.scrollBarWidth = ui->scrollArea->verticalScrollBar()->sizeHint().width();
    room.horizontalSpacing = grid->horizontalSpacing();
    room.verticalSpacing = grid->verticalSpacing();
    room.buttons = count;
    for (int i = 0; i < count; ++i) {
        const QSize least = grid->itemAt(i)->minimumSize();
        room.cellWidth = std::max(room.cellWidth, least.width());
        room.cellHeight = std::max(room.cellHeight, least.height());
    }

    const int columns = gridColumns(room);
    if (standsIn(grid, columns))
        return;

    // Take every item out (from the end, which costs nothing) and put them
    // back in order, row by row; the buttons stay alive and keep their parent.
    QList<QLayoutItem *> items(count);
    for (int i = count - 1; i >= 0; --i)
        items[i] = grid->takeAt(i);
    for (int i = 0; i < count; ++i)
        grid->addItem(items.at(i), i / columns, i % columns, 1, 1);
}
