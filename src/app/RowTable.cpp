/*
 * Gives a table view its fixed look in two independent steps, one for selection, editing and row
 * height, the other for column widths measured from texts.
 */
#include "RowTable.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

void SetUpRowTable(QTableView* table, int rowHeight)
{
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  table->verticalHeader()->setDefaultSectionSize(rowHeight);
}

void SetColumnWidths(QTableView* table, const QAbstractItemModel& model, std::span<const char* const> widest)
{
  const QFontMetrics metrics(table->font());
  for (int column = 0; column < static_cast<int>(widest.size()); ++column) {
    const QString header = model.headerData(column, Qt::Horizontal).toString();
    const int width = std::max(metrics.horizontalAdvance(header),
                               metrics.horizontalAdvance(QLatin1String(widest[column])));
    // With a header 40 pixels wide and a widest text of 52, the column gets 52 + 16 = 68.
    table->setColumnWidth(column, width + 16);
  }
}
