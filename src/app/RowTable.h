#pragma once

#include <span>

class QAbstractItemModel;
class QTableView;

// Sets up a table of read-only rows: a click selects a whole row, no row numbers, every row
// rowHeight pixels high.
void SetUpRowTable(QTableView* table, int rowHeight);

// Sets each column's width once, from the wider of the model's header and the widest text the
// column takes (widest[column], from column 0 on): the columns keep still as the figures change,
// and no frame measures every row's text again.
void SetColumnWidths(QTableView* table, const QAbstractItemModel& model, std::span<const char* const> widest);
