#include "app/FormControls.h"

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

// A value label fitted to its text shows on screen exactly what a label reaching the window's
// edge shows: nothing of the text is cut, in any font, for any text a result line can hold.
TEST(ResultLine, FittedLabelShowsWhatAFullWidthOneShows)
{
  const QStringList texts = {QStringLiteral("0"),
                             QStringLiteral("1234 (17ms)"),
                             QStringLiteral("WWWWMMMM ffff jjjj"),
                             QStringLiteral("10:07:02 AVATAR Tofu LT"),
                             QStringLiteral("9 (9%)"),
                             QString::fromUtf8("Zeit \u00e4\u00f6\u00fc \u6d4b\u8bd5 \u0645\u0631\u062d\u0628\u0627"),
                             QStringLiteral("1201   (No Reply Since: 15.12.2026 14:03:05)"),
                             QStringLiteral("a text far longer than the window is wide, so that it runs into the edge")};
  for (const QFont& font : {PixelFont(QStringLiteral("Arial"), 13), PixelFont(QStringLiteral("Serif"), 21)}) {
    QWidget parent;
    parent.resize(409, 40);
    parent.setFont(font);
    parent.setAutoFillBackground(true);
    QLabel* value = MakeLabel(&parent, QRect(104, 10, 305, 24), QString());
    for (const QString& text : texts) {
      SetResultLineText(value, text);
      EXPECT_EQ(value->text(), text);
      EXPECT_LE(value->x() + value->width(), parent.width());
      const QImage fitted = parent.grab().toImage();
      value->setFixedSize(parent.width() - value->x(), value->height());
      EXPECT_EQ(parent.grab().toImage(), fitted) << font.family().toStdString() << ": " << text.toStdString();
    }
  }
}
