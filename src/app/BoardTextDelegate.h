#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

// Draws a board cell's text from a layout made once per distinct text and kept: the figures of
// a row change at every frame, but take few distinct values (round-trip times, percentages), so
// a frame draws prepared glyphs instead of shaping each text again.
class TBoardTextDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Layouts kept at most; the cache starts again beyond this.
  static constexpr int CacheLimit = 4096;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
  const QStaticText& Layout(const QString& text, const QFont& font) const;

  mutable QHash<QString, QStaticText> FLayouts;
};
