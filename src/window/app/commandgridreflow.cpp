// SPDX-License-Identifier: MIT
// The window's side of the command-button reflow: reads the room the grid
// has after the resize, lets gridColumns decide, and lays the buttons out again.
#include "app/gridreflow.h"
#include "window/widget.h"
#include "window/widgetform.h"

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

// The grid's items laid out again row by row in a new grid of the same name
// and place, which is returned; the old one is deleted. A QGridLayout never
// forgets a row or column it once had, and works out its spacing over every
// cell of rows x columns: the buttons start in one row, so after the first
// wrap the same grid would span (buttons / columns) x buttons cells and every
// layout pass would cost the square of the buttons. The buttons themselves
// stay alive, in their parent and in key order.
QGridLayout *regridded(QGridLayout *grid, int columns)
{
    auto *holder = qobject_cast<QGridLayout *>(grid->parent());
    Q_ASSERT(holder);
    int row, column, rowSpan, columnSpan;
    holder->getItemPosition(holder->indexOf(grid), &row, &column, &rowSpan, &columnSpan);
    holder->takeAt(holder->indexOf(grid));

    // Taken from the end, which costs nothing.
    QList<QLayoutItem *> items(grid->count());
    for (qsizetype i = items.size() - 1; i >= 0; --i)
        items[i] = grid->takeAt(int(i));

    auto *fresh = new QGridLayout;
    fresh->setObjectName(grid->objectName());
    fresh->setContentsMargins(grid->contentsMargins());
    fresh->setHorizontalSpacing(grid->horizontalSpacing());
    fresh->setVerticalSpacing(grid->verticalSpacing());
    fresh->setSizeConstraint(grid->sizeConstraint());
    const Qt::Alignment corner = grid->alignment();
    delete grid;
    // In place before the items go in: a layout that joins a parent reparents
    // and shows its widgets one by one, which these need neither of.
    holder->addLayout(fresh, row, column, rowSpan, columnSpan, corner);
    for (qsizetype i = 0; i < items.size(); ++i)
        fresh->addItem(items.at(i), int(i / columns), int(i % columns), 1, 1);
    // A layout that was never activated does not pass its own invalidation on
    // to the one holding it, and adding a layout asks for no pass either: the
    // holder asks for the next layout pass itself.
    holder->invalidate();
    return fresh;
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

    ui->buttonsGridLayout = regridded(grid, columns);
}
