// Main of the test programs that need Qt's application object: timers and queued calls run on its
// main thread, and widgets and palette colours need the GUI part. The offscreen platform means no
// display is needed.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
