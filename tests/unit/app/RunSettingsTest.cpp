/*
 * Checks how the texts of the size and interval boxes become numbers, and how the no-reply
 * threshold follows from the interval, with a table of edge values for each.
 */
#include "monitor/RunSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(RunSettings, PacketSizeFromTheSizeBox)
{
  struct Case {
    const char* text;
    uint16_t size;
  };
  // The low 16 bits of -1 are 65535, which is cut to 8196; those of 65536 are 0, which is raised
  // to 16. "$40" is hexadecimal for 64.
  for (const Case c : {Case{"", 64}, Case{"abc", 64}, Case{"64", 64}, Case{"8", 16}, Case{"16", 16}, Case{"15", 16},
                       Case{"8196", 8196}, Case{"8197", 8196}, Case{"10000", 8196}, Case{"-1", 8196},
                       Case{"65600", 64} /* 64 + 65536: only the low 16 bits count */, Case{"131136", 64},
                       Case{"65536", 16}, Case{"$40", 64}, Case{" 100", 100}})
    EXPECT_EQ(PingSizeFromText(QString::fromUtf8(c.text)), c.size) << c.text;
}

TEST(RunSettings, IntervalFromTheIntervalBox)
{
  struct Case {
    const char* text;
    uint32_t interval;
  };
  // The result is unsigned, so -1 becomes 4294967295 and passes the lower limit of 50. Text that
  // is no number gives 1000.
  for (const Case c :
       {Case{"", 1000}, Case{"x", 1000}, Case{"1000", 1000}, Case{"10", 50}, Case{"0", 50}, Case{"49", 50},
        Case{"50", 50}, Case{"-1", 4294967295u}, Case{"-2147483648", 2147483648u}, Case{"2147483647", 2147483647u}})
    EXPECT_EQ(IntervalFromText(QString::fromUtf8(c.text)), c.interval) << c.text;
}

TEST(RunSettings, NoReplyThreshold)
{
  struct Case {
    uint32_t interval;
    int32_t seconds;
  };
  // Ten times the interval in whole seconds, but at least 10: 5500 ms count as 5 s and give 50.
  for (const Case c : {Case{50, 10}, Case{999, 10}, Case{1000, 10}, Case{1999, 10}, Case{2000, 20}, Case{5500, 50},
                       Case{4294967295u, 42949670}})
    EXPECT_EQ(NoReplyThresholdFor(c.interval), c.seconds) << c.interval;
}

}  // namespace
