// SPDX-License-Identifier: MIT
#include "window/timeline/ownpoststables.h"

#include <QTableWidget>
#include <QTableWidgetItem>

namespace {

// Taking row 0 away and adding one at the end keeps the row count: in a table of 10, old row 1
// becomes row 0 and the text lands in row 9. An empty table grows to one row.
void moveUpAndAppend(QTableWidget *table, const QString &text)
{
    if (!table)
        return;
    table->removeRow(0);
    table->setRowCount(table->rowCount() + 1);
    table->setItem(table->rowCount() - 1, 0, new QTableWidgetItem(text));
}

} // namespace

void recordPostedStatus(QTableWidget *texts, QTableWidget *times, const QString &text, const QDateTime &sentAt)
{
    moveUpAndAppend(texts, text);
    moveUpAndAppend(times, sentAt.toString(QStringLiteral("dd hh:mm:ss")));
}

void writeColumnZero(QTableWidget *table, const QList<TableCell> &cells)
{
    if (!table)
        return;
    for (const TableCell &cell : cells) {
        // A cell for a row the table lacks is dropped.
        if (cell.row >= 0 && cell.row < table->rowCount())
            table->setItem(cell.row, 0, new QTableWidgetItem(cell.text));
    }
}
