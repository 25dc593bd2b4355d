// The window's side of the command-button reflow: reads the grid's geometry,
// lets reflowColumnCount decide, and lays the buttons out again.
#include "app/gridreflow.h"
#include "app/widget.h"
#include "app/widgetform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLayoutItem>

#include <limits>

void Widget::reflowCommandButtons()
{
    QGridLayout *grid = ui->buttonsGridLayout;

    int lastColumn = -1;
    for (int column = grid->columnCount() - 1; column >= 0; --column) {
        if (grid->itemAtPosition(0, column)) {
            lastColumn = column;
            break;
        }
    }
    if (lastColumn < 0)
        return;

    GridReflowGeometry geometry;
    for (int column = 0; column <= lastColumn; ++column) {
        QLayoutItem *item = grid->itemAtPosition(0, column);
        QWidget *button = item ? item->widget() : nullptr;
        // A hole in the first row can never be where the row is cut.
        geometry.firstRowRightEdges.append(button ? button->frameGeometry().x() + button->frameGeometry().width()
                                                  : std::numeric_limits<int>::max());
    }
    QWidget *lastButton = grid->itemAtPosition(0, lastColumn)->widget();
    QWidget *firstButton = grid->itemAt(0) ? grid->itemAt(0)->widget() : nullptr;
    if (!lastButton || !firstButton)
        return;
    geometry.lastButtonWidth = lastButton->frameGeometry().width();
    geometry.groupBoxX = ui->groupBox->frameGeometry().x();
    geometry.groupBoxWidth = ui->groupBox->frameGeometry().width();
    geometry.horizontalSpacing = grid->horizontalSpacing();
    geometry.firstItemWidgetWidth = firstButton->width();
    geometry.itemCount = grid->count();

    const std::optional<int> columns = reflowColumnCount(geometry);
    if (!columns)
        return;

    // Take every item out in order and put it back row by row; the buttons
    // stay alive and keep their parent.
    QList<QLayoutItem *> items;
    while (grid->count() > 0) {
        QLayoutItem *item = grid->itemAt(0);
        grid->removeItem(item);
        items.append(item);
    }
    for (int i = 0; i < items.size(); ++i)
        grid->addItem(items.at(i), i / *columns, i % *columns, 1, 1);
}
