#pragma once

#include <QStyledItemDelegate>

// Draws a hop's timeline in its cell: its last requests, one column of pixels each, newest on the
// right, in the main window's colours and on its logarithmic scale, the scale chosen from every
// hop's shown requests (TPathModel::ScaleRole). A lost request leaves its column black, as a
// lost reply does in the main graph.
class TPathGraphDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int GraphHeight = 20;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The picture of a hop's timeline, GraphRequests wide; tests read its pixels.
  static QImage Picture(const QModelIndex& index, int height);
};
