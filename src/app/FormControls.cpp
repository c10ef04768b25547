#include "FormControls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <array>

namespace {

const char* const CaptionProperty = "resultLineCaption";

class TResultLineAccessible : public QAccessibleWidget {
public:
  explicit TResultLineAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override
  {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    auto* label = static_cast<QLabel*>(widget());
    return label->property(CaptionProperty).toString() + u' ' + label->text();
  }
};

QAccessibleInterface* ResultLineFactory(const QString&, QObject* object)
{
  auto* label = qobject_cast<QLabel*>(object);
  if (!label || !label->property(CaptionProperty).isValid()) return nullptr;
  return new TResultLineAccessible(label);
}

}  // namespace

void MarkResultLine(QLabel* value, const QString& caption)
{
  static const bool installed = [] {
    QAccessible::installFactory(ResultLineFactory);
    return true;
  }();
  (void)installed;
  value->setProperty(CaptionProperty, caption);
  // A label without a name of its own looks up its accessible interface at every new text, to
  // announce the change, whether a reader listens or not; SetResultLineText announces it only
  // when one does.
  value->setAccessibleName(caption);
}

// At least as wide as the text draws in the font, without shaping it: the sum of the characters'
// own advances, and room for the last glyph's overhang and for kerning that widens.
int TextWidthBound(const QFont& font, const QString& text)
{
  struct TAdvances {
    QFont Font;
    std::array<int, 128> Ascii{};
    int Slack = 0;
  };
  static TAdvances cache;
  if (cache.Slack == 0 || !(cache.Font == font)) {
    const QFontMetrics metrics(font);
    cache.Font = font;
    for (char16_t c = 0; c < cache.Ascii.size(); ++c) cache.Ascii[c] = metrics.horizontalAdvance(QChar(c));
    cache.Slack = metrics.height() / 2 + 2;
  }
  int width = cache.Slack;
  for (const QChar c : text) {
    // Anything beyond ASCII is rare here: measured as it comes.
    width += c.unicode() < cache.Ascii.size() ? cache.Ascii[c.unicode()] : QFontMetrics(font).horizontalAdvance(c);
  }
  return width;
}

void SetResultLineText(QLabel* value, const QString& text)
{
  // The label covers its text and not much more, up to the window's edge, so that a new value
  // repaints only about the area of the old and the new text.
  const QWidget* parent = value->parentWidget();
  const int room = parent ? parent->width() - value->x() : value->width();
  // A fixed size also spares the window a layout request at every new text.
  const QSize size(std::min(room, TextWidthBound(value->font(), text)), value->height());
  if (value->minimumSize() != size || value->maximumSize() != size) value->setFixedSize(size);
  value->setText(text);
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(value, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

QFont PixelFont(const QString& family, int pixelHeight)
{
  QFont font(family);
  font.setPixelSize(pixelHeight);
  font.setWeight(QFont::Normal);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const QRect& bounds, const QString& caption, Qt::Alignment alignment)
{
  auto* label = new QLabel(caption, parent);
  label->setGeometry(bounds);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  return label;
}

void AutoSizeLabel(QLabel* label, int minimumWidth)
{
  label->resize(std::max(minimumWidth, label->sizeHint().width()), label->height());
}
