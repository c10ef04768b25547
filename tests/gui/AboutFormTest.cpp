#include "FakePing.h"
#include "app/AboutForm.h"
#include "app/PingForm.h"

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
  TPingForm form({}, [] { return std::make_unique<TFakePing>(); });
  EXPECT_EQ(form.AboutForm(), nullptr);

  QStringList opened;
  TAboutForm::OpenAddress = [&](const QString& address) { opened << address; };
  int shown = 0;
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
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
      QTest::keyClick(box, key);
    });
    TAboutForm* before = form.AboutForm();
    form.AboutClick();  // returns once the box is closed
    if (before) {
      EXPECT_EQ(form.AboutForm(), before);  // created once, reused
    }
    EXPECT_FALSE(form.AboutForm()->isVisible());
    EXPECT_EQ(form.AboutForm()->result(), 1);
  }
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(opened, QStringList({TAboutForm::WebSiteAddress(), "mailto:" + TAboutForm::SupportEmailAddress()}));
}

}  // namespace
