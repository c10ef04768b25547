/*
 * Paints a one-line Latin-1 value from glyphs shaped earlier and falls back in two stages when it
 * cannot. paintEvent leaves other texts and label settings to QLabel; for the rest Assemble builds
 * a glyph run, asking Single about each character and PairIsPlain about each pair of neighbours,
 * and a refusal from either leads to drawText. The cache they share in FGlyphs holds for one font,
 * so Assemble renews it before the other two read it.
 */
#include "ValueLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace {

// One line of Latin-1 text without controls: one run of glyphs, left to right.
bool IsSimpleLine(const QString& text)
{
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() <= 0xFF; });
}

// The glyph runs that Qt's own text layout makes of one line of text in the font.
QList<QGlyphRun> ShapeLine(const QString& text, const QFont& font)
{
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  return layout.glyphRuns();
}

}  // namespace

TValueLabel::TValueLabel(QWidget* parent, const QRect& bounds) : QLabel(parent)
{
  setGeometry(bounds);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTextFormat(Qt::PlainText);
}

bool TValueLabel::Single(char16_t c)
{
  if (FGlyphs.Known[c]) return FGlyphs.Usable[c];
  // Set before the shaping, so that a character refused by a check below keeps Usable false and is
  // not shaped again.
  FGlyphs.Known[c] = true;
  const QList<QGlyphRun> runs = ShapeLine(QString(QChar(c)), font());
  if (runs.size() != 1 || runs[0].glyphIndexes().size() != 1) return false;
  const QGlyphRun& run = runs[0];
  // The first character that shapes to a single glyph sets the raw font and baseline that later
  // ones are compared with.
  if (!FGlyphs.Raw.isValid()) {
    FGlyphs.Raw = run.rawFont();
    FGlyphs.Baseline = run.positions()[0].y();
  }
  // Every glyph must come from the one font, on the one baseline.
  if (!(run.rawFont() == FGlyphs.Raw) || run.positions()[0] != QPointF(0, FGlyphs.Baseline)) return false;
  FGlyphs.Index[c] = run.glyphIndexes()[0];
  FGlyphs.Advance[c] = FGlyphs.Raw.advancesForGlyphIndexes(run.glyphIndexes())[0].x();
  FGlyphs.Usable[c] = true;
  return true;
}

bool TValueLabel::PairIsPlain(char16_t a, char16_t b)
{
  // 'A' (65) before 'B' (66) gives 65 * 256 + 66 = 16706. Both values must be below 256, which
  // IsSimpleLine has ensured.
  const size_t pair = static_cast<size_t>(a) * 256 + b;
  if (FGlyphs.PairChecked[pair]) return FGlyphs.PairPlain[pair];
  FGlyphs.PairChecked[pair] = true;
  const QList<QGlyphRun> runs = ShapeLine(QString(QChar(a)) + QChar(b), font());
  const bool plain = runs.size() == 1 && runs[0].rawFont() == FGlyphs.Raw &&
                     runs[0].glyphIndexes() == QList<quint32>{FGlyphs.Index[a], FGlyphs.Index[b]} &&
                     runs[0].positions() ==
                         QList<QPointF>{QPointF(0, FGlyphs.Baseline), QPointF(FGlyphs.Advance[a], FGlyphs.Baseline)};
  FGlyphs.PairPlain[pair] = plain;
  return plain;
}

bool TValueLabel::Assemble(const QString& text, QGlyphRun& run)
{
  if (!(FGlyphs.Font == font())) {
    FGlyphs = TGlyphs();
    FGlyphs.Font = font();
  }
  QList<quint32> indexes;
  QList<QPointF> positions;
  indexes.reserve(text.size());
  positions.reserve(text.size());
  qreal x = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    // Single comes first: PairIsPlain reads Index and Advance of both characters, and the previous
    // one was filled in a round earlier.
    if (!Single(c) || (i > 0 && !PairIsPlain(text[i - 1].unicode(), c))) return false;
    indexes.push_back(FGlyphs.Index[c]);
    positions.push_back(QPointF(x, FGlyphs.Baseline));
    // Advances of 7, 8 and 7 put the three glyphs at x = 0, 7 and 15.
    x += FGlyphs.Advance[c];
  }
  run.setRawFont(FGlyphs.Raw);
  run.setGlyphIndexes(indexes);
  run.setPositions(positions);
  return true;
}

void TValueLabel::paintEvent(QPaintEvent* event)
{
  const QString& shown = text();
  const bool plain = isEnabled() && margin() == 0 && indent() <= 0 && frameWidth() == 0 &&
                     alignment() == (Qt::AlignLeft | Qt::AlignTop) && layoutDirection() == Qt::LeftToRight;
  if (!plain || !IsSimpleLine(shown)) {
    QLabel::paintEvent(event);
    return;
  }
  if (shown.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  QGlyphRun run;
  if (Assemble(shown, run))
    painter.drawGlyphRun(area.topLeft(), run);
  else
    painter.drawText(QPointF(area.left(), area.top() + fontMetrics().ascent()), shown);
}
