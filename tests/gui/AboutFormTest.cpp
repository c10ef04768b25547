/*
 * Tests the About box, first as the main window opens it, then on its own under several
 * application palettes. The first test shows the box twice and drives it from queued callbacks, as
 * the opening call blocks; the second reads the link labels' colours before and after a palette
 * change.
 */
#include "FakePing.h"
#include "PingFormProbe.h"
#include "app/AboutForm.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(AboutForm, OpensOnceClosesOnEnterOrEscAndOpensItsLinks)
{
  QTemporaryDir dir;
  qputenv("ELANT_REGISTRY_DIR", dir.path().toUtf8());
  qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
  TPingForm window({}, [] { return std::make_unique<TFakePing>(); });
  const TPingFormProbe form(window);
  EXPECT_EQ(form.AboutForm(), nullptr);

  QStringList opened;
  TAboutForm::OpenAddress = [&](const QString& address) { opened << address; };
  int shown = 0;
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    // Queued before AboutClick, which blocks until the box closes; the callback then runs from the
    // event loop that keeps the box open.
    QTimer::singleShot(0, [&, key] {
      TAboutForm* box = form.AboutForm();
      ASSERT_NE(box, nullptr);
      EXPECT_TRUE(box->isModal());
      ++shown;
      if (shown == 1) {
        EXPECT_EQ(box->windowTitle(), "About Echolant");
        EXPECT_EQ(box->frameGeometry().center(), box->screen()->availableGeometry().center());
        EXPECT_EQ(box->Label2->text(), "Echolant.  V4.00 Beta 1");
        QTest::mouseClick(box->WebSiteLabel, Qt::LeftButton);
        QTest::mouseClick(box->EmailAddressLabel, Qt::LeftButton);
      }
      // Ends the blocking AboutClick below; Escape is tried in the first round, Return in the
      // second.
      QTest::keyClick(box, key);
    });
    // Null in the first round, as the box is made on first opening, so the identity check applies
    // only to the second.
    TAboutForm* before = form.AboutForm();
    form.AboutClick();  // returns once the box is closed
    if (before) {
      EXPECT_EQ(form.AboutForm(), before);  // created once, reused
    }
    EXPECT_FALSE(form.AboutForm()->isVisible());
    // Escape must leave the same result as Enter: 1, the value of QDialog::Accepted.
    EXPECT_EQ(form.AboutForm()->result(), 1);
  }
  // Shows that both callbacks got past their assertions, which on failure leave only the lambda.
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(opened, QStringList({TAboutForm::WebSiteAddress(), "mailto:" + TAboutForm::SupportEmailAddress()}));
}

// The links stay the designed blue on light window colours and take the palette's link colour on
// dark ones (Breeze Dark's, for instance), also when the palette changes while the box exists.
TEST(AboutForm, LinksReadOnLightAndDarkPalettes)
{
  const QPalette original = QApplication::palette();
  struct Case {
    const char* name;
    QColor window;
    QColor link;
    QColor expected;
  };
  const QColor breezeLink(0x1d, 0x99, 0xf3);
  const Case cases[] = {
      {"light grey, as designed", QColor(0xf0, 0xf0, 0xf0), breezeLink, QColor(Qt::blue)},
      {"white", QColor(Qt::white), QColor(0x29, 0x80, 0xb9), QColor(Qt::blue)},
      {"Breeze Dark", QColor(0x2a, 0x2e, 0x32), breezeLink, breezeLink},
      {"black", QColor(Qt::black), QColor(0x80, 0xb0, 0xff), QColor(0x80, 0xb0, 0xff)},
  };
  QWidget owner;
  for (const Case& c : cases) {
    // Starting from the original palette keeps one case's colours out of the next.
    QPalette palette = original;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::Link, c.link);
    QApplication::setPalette(palette);
    TAboutForm box(&owner);
    // Compared as "#rrggbb" text, so that a failure prints readable colours.
    EXPECT_EQ(box.WebSiteLabel->palette().color(QPalette::WindowText).name().toStdString(),
              c.expected.name().toStdString())
        << c.name;
    EXPECT_EQ(box.EmailAddressLabel->palette().color(QPalette::WindowText).name().toStdString(),
              c.expected.name().toStdString())
        << c.name;

    // The desktop switches between light and dark while the box exists.
    QPalette flipped = palette;
    // Crosses the lightness limit of 128 either way: white (255) turns to 0x202020 (32), and black
    // (0) to white.
    flipped.setColor(QPalette::Window, c.window.lightness() < 128 ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20));
    QApplication::setPalette(flipped);
    // Delivers any queued palette-change events before the label is read again.
    QCoreApplication::processEvents();
    // The flip leaves the link colour alone, so a box turned dark must show the case's own link
    // colour.
    const QColor afterFlip = c.window.lightness() < 128 ? QColor(Qt::blue) : c.link;
    EXPECT_EQ(box.WebSiteLabel->palette().color(QPalette::WindowText).name().toStdString(),
              afterFlip.name().toStdString())
        << c.name << ", flipped";
  }
  QApplication::setPalette(original);
}

}  // namespace
