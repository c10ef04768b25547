#include "app/CoalescedCall.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(CoalescedCall, ManyRequestsBeforeItRunsAreOneRun)
{
  int runs = 0;
  TCoalescedCall call([&] { ++runs; }, 0);
  for (int i = 0; i < 1000; ++i) call.Request();
  EXPECT_EQ(runs, 0) << "runs only from the event loop";
  EXPECT_TRUE(call.Pending());
  QTest::qWait(20);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(call.Pending());
  call.Request();
  QTest::qWait(20);
  EXPECT_EQ(runs, 2);
}

// Events already waiting are handled before the run: a due timer is never held up by it.
TEST(CoalescedCall, RunsAfterWhatIsAlreadyWaiting)
{
  QStringList order;
  TCoalescedCall call([&] { order << "run"; }, 0);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { order << "queued"; }, Qt::QueuedConnection);
  call.Request();
  QTest::qWait(20);
  EXPECT_EQ(order, QStringList({"queued", "run"}));
}

TEST(CoalescedCall, RunsAreSpacedOut)
{
  QElapsedTimer clock;
  clock.start();
  QList<qint64> at;
  TCoalescedCall call([&] { at << clock.elapsed(); }, 100);
  // Requests as fast as the loop turns, for 550 ms: a run each 100 ms at most.
  QTimer flood;
  QObject::connect(&flood, &QTimer::timeout, [&] { call.Request(); });
  flood.start(0);
  QTest::qWait(550);
  flood.stop();
  ASSERT_GE(at.size(), 2);
  EXPECT_LE(at.size(), 6);
  for (qsizetype i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 100);
}

}  // namespace
