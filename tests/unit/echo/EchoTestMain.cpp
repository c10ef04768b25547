// Test main for the echo engine tests: the pinger's timer and the queued replies need a Qt
// application object on the main thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
