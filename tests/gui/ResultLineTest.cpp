#include "app/FormControls.h"
#include "app/ValueLabel.h"

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

// A value label, fitted to its text and drawing it as one run of glyphs, shows on screen exactly
// what a plain label reaching the window's edge shows: nothing of the text is cut or moved, in
// any font, for any text a result line can hold, and a disabled label still looks disabled.
TEST(ResultLine, ValueLabelShowsWhatAPlainFullWidthLabelShows)
{
  const QStringList texts = {QStringLiteral("0"),
                             QStringLiteral("1234 (17ms)"),
                             QStringLiteral("WWWWMMMM ffff jjjj"),
                             QStringLiteral("10:07:02 AVATAR Tofu LT & 'quoted' \u00e9t\u00e9 \u00c5"),
                             QStringLiteral("9 (9%)"),
                             QString::fromUtf8("Zeit \u00e4\u00f6\u00fc \u6d4b\u8bd5 \u0645\u0631\u062d\u0628\u0627"),
                             QStringLiteral("1201   (No Reply Since: 15.12.2026 14:03:05)"),
                             QStringLiteral(
                                 "a text far longer than the window is wide, so that it runs into the edge")};
  // Unhinted, a font's kerning and fractional advances come into play.
  QFont unhinted = PixelFont(QStringLiteral("DejaVu Sans"), 17);
  unhinted.setHintingPreference(QFont::PreferNoHinting);
  for (const QFont& font : {PixelFont(QStringLiteral("Arial"), 13), PixelFont(QStringLiteral("Serif"), 21), unhinted}) {
    for (const bool enabled : {true, false}) {
      QWidget shown, plain;
      for (QWidget* parent : {&shown, &plain}) {
        parent->resize(409, 40);
        parent->setFont(font);
        parent->setAutoFillBackground(true);
      }
      const QRect bounds(104, 10, 305, 24);
      auto* value = new TValueLabel(&shown, bounds);
      QLabel* reference = MakeLabel(&plain, bounds, QString());
      value->setEnabled(enabled);
      reference->setEnabled(enabled);
      for (const QString& text : texts) {
        SetResultLineText(value, text);
        reference->setText(text);
        EXPECT_EQ(value->text(), text);
        EXPECT_LE(value->x() + value->width(), shown.width());
        EXPECT_EQ(shown.grab().toImage(), plain.grab().toImage())
            << font.family().toStdString() << (enabled ? "" : ", disabled") << ": " << text.toStdString();
      }
    }
  }
}
