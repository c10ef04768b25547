// The canvas resolves the window's face colour through the application palette, which needs a
// QGuiApplication (on the offscreen platform under CTest).
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
