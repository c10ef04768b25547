// Main of the test programs that need Qt's application object: timers and queued calls run on its
// main thread, and widgets and palette colours need the GUI part. The offscreen platform means no
// display is needed.
#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  // The offscreen platform's own screen is 800 x 600, on which the main window does not fit at its
  // designed position; the tests get one of 1920 x 1080.
  QTemporaryFile screens;
  if (screens.open()) {
    screens.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1080}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
