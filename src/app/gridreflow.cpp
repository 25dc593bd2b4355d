// SPDX-License-Identifier: MIT
#include "app/gridreflow.h"

#include <QtGlobal>

#include <algorithm>

namespace {

int columnsIn(qint64 width, const GridRoom &room)
{
    // 64-bit sums: the widths come from widgets and are not trusted to be small.
    const qint64 step = qint64(room.cellWidth) + room.horizontalSpacing;
    // n columns need n cells and n - 1 gaps, so one gap is added before dividing: width 320, cells
    // 100, gap 10 give 330 / 110 = 3.
    const qint64 fit = step > 0 ? (width + room.horizontalSpacing) / step : room.buttons;
    return int(std::clamp<qint64>(fit, 1, room.buttons));
}

qint64 rowsHeight(int columns, const GridRoom &room)
{
    // Rounds up: 7 buttons in 3 columns make 9 / 3 = 3 rows.
    const qint64 rows = (qint64(room.buttons) + columns - 1) / columns;
    return rows * room.cellHeight + (rows - 1) * room.verticalSpacing;
}

} // namespace

int gridColumns(const GridRoom &room)
{
    if (room.buttons <= 0)
        return 0;
    const int columns = columnsIn(room.width, room);
    if (rowsHeight(columns, room) <= room.height)
        return columns;
    // Fewer columns never mean fewer rows, so the bar stays needed.
    return columnsIn(qint64(room.width) - room.scrollBarWidth, room);
}
