#include "app/gridreflow.h"

namespace {
// Wider screens than this many extra columns are not worth a reflow.
constexpr int maxAddedColumns = 199;
}

std::optional<int> reflowColumnCount(const GridReflowGeometry &g)
{
    if (g.firstRowRightEdges.isEmpty())
        return std::nullopt;

    const int lastColumn = int(g.firstRowRightEdges.size()) - 1;
    const int rowRight = g.firstRowRightEdges.last();
    const int boxRight = g.groupBoxX + g.groupBoxWidth;

    if (boxRight < rowRight) {
        for (int column = lastColumn; column >= 0; --column) {
            if (g.firstRowRightEdges.at(column) < boxRight)
                return column + 1;
        }
        return std::nullopt;
    }

    // 64-bit sums: the widths come from widgets and are not trusted to be small.
    const qint64 spacing = g.horizontalSpacing;
    if (qint64(g.lastButtonWidth) + rowRight + spacing >= boxRight)
        return std::nullopt;

    int added = 0;
    for (int k = 1; k <= maxAddedColumns; ++k) {
        const qint64 need = (qint64(g.firstItemWidgetWidth) + spacing) * k + rowRight;
        if (need > boxRight) {
            added = k;
            break;
        }
    }
    if (added == 0)
        return std::nullopt;

    const int columns = lastColumn + added;
    if (columns <= g.itemCount)
        return columns;
    // More columns fit than there are buttons: all of them in one row, unless
    // they stand so already.
    if (lastColumn + 1 >= g.itemCount)
        return std::nullopt;
    return g.itemCount;
}
