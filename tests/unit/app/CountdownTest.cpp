/*
 * Tests the auto-start countdown, in which Timer2Tick lowers a caller-owned counter by one per
 * call and returns true on the call that brings it to 0.
 */
#include "FakeTarget.h"

#include "cmdline/CommandLine.h"

#include <gtest/gtest.h>

namespace {

class TCountdown : public testing::TestWithParam<int32_t> {};

// With AutoStart = N after the arguments, Start is pressed on the N-th tick and not before.
TEST_P(TCountdown, PressesStartOnTheNthTick)
{
  const int32_t n = GetParam();
  int32_t autoStart = n;
  // For n = 5, ticks 1 to 4 return false and leave 4, 3, 2 and 1; the fifth returns true. For n =
  // 1 the loop is skipped.
  for (int32_t tick = 1; tick < n; ++tick) {
    ASSERT_FALSE(Timer2Tick(autoStart)) << "tick " << tick;
    EXPECT_EQ(autoStart, n - tick);
  }
  EXPECT_TRUE(Timer2Tick(autoStart));
  EXPECT_EQ(autoStart, 0);
}

INSTANTIATE_TEST_SUITE_P(Delays, TCountdown, testing::Values(1, 2, 5, 300));

TEST(Countdown, LargestDelayCountsDownWithoutOverflow)
{
  int32_t autoStart = INT32_MAX;
  EXPECT_FALSE(Timer2Tick(autoStart));
  EXPECT_EQ(autoStart, INT32_MAX - 1);
}

TEST(Countdown, HostArgumentArmsOneSecond)
{
  TFakeTarget target;
  ASSERT_TRUE(ProcessCommandLine({QStringLiteral("127.0.0.1")}, target));
  // True on the very first tick means the host argument set AutoStart to 1.
  EXPECT_TRUE(Timer2Tick(target.AutoStart));
}

}  // namespace
