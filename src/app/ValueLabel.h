#pragma once

#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <array>
#include <bitset>

// A result line's value: a plain-text label whose one line of text, from its top left corner, is
// drawn as one run of glyphs. A label's own painting lays its text out for line breaking and
// shapes it anew at every repaint, which a value that changes at every send tick does not need;
// the pixels are the same. Text outside Latin-1 (other scripts, right-to-left) is painted the
// label's own way.
class TValueLabel : public QLabel {
  Q_OBJECT
public:
  TValueLabel(QWidget* parent, const QRect& bounds);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  // The glyphs of single Latin-1 characters in the label's font, shaped once each. A text is put
  // together from them only where every pair of neighbours shapes to the two glyphs side by side
  // (no kerning, no ligature), which each pair is checked for once.
  struct TGlyphs {
    QFont Font;
    QRawFont Raw;
    std::array<quint32, 256> Index{};
    std::array<qreal, 256> Advance{};
    qreal Baseline = 0;
    std::bitset<256> Known, Usable;
    std::bitset<256 * 256> PairChecked, PairPlain;
  };
  bool Assemble(const QString& text, QGlyphRun& run);
  bool Single(char16_t c);
  bool PairIsPlain(char16_t a, char16_t b);

  TGlyphs FGlyphs;
};
