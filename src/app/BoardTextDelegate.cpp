/*
 * Painting goes in two passes: the style draws the cell's panel with the text taken out, then
 * paint draws the text itself from a static layout that Layout looks up or prepares. The cache is
 * mutable because paint is const.
 */
#include "BoardTextDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

void TBoardTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
  // The item's panel (selection, focus) as the style draws it, without its text.
  QStyleOptionViewItem panel = option;
  initStyleOption(&panel, index);
  const QString text = panel.text;
  panel.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);
  if (text.isEmpty()) return;

  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &panel, widget).adjusted(3, 0, -3, 0);
  const QStaticText& layout = Layout(text, option.font);
  const QSizeF size = layout.size();
  // QRect::right() is the last pixel inside, hence the + 1: an area from 10 to 59 and a text 20
  // wide give x = 40.
  const qreal x = (panel.displayAlignment & Qt::AlignRight) ? area.right() + 1 - size.width() : area.left();
  const qreal y = area.top() + (area.height() - size.height()) / 2;
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->setFont(option.font);
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setClipRect(area);
  painter->drawStaticText(QPointF(x, y), layout);
  painter->restore();
}

const QStaticText& TBoardTextDelegate::Layout(const QString& text, const QFont& font) const
{
  auto found = FLayouts.find(text);
  if (found != FLayouts.end()) return *found;
  // Clearing comes before the insertion, so the new entry survives. The reference returned points
  // into the hash and holds only until the next call.
  if (FLayouts.size() >= CacheLimit) FLayouts.clear();
  QStaticText layout(text);
  layout.setTextFormat(Qt::PlainText);
  layout.setPerformanceHint(QStaticText::AggressiveCaching);
  layout.prepare(QTransform(), font);
  return *FLayouts.insert(text, layout);
}
