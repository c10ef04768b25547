#pragma once

#include <QStyledItemDelegate>

// Draws a board row's graph in its cell: the row's last 180 slots, one column of pixels each, in
// the main window's colours and on its self-ranging logarithmic scale, the scale chosen from the
// row's own history.
class TBoardGraphDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int GraphWidth = 180;
  static constexpr int GraphHeight = 20;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
