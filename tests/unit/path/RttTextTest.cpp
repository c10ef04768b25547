/*
 * Checks by table how a round-trip time in microseconds is written: tenths of a millisecond below
 * 9'950, whole milliseconds from there, and nothing for a negative time.
 */
#include "support/RttText.h"

#include <gtest/gtest.h>

TEST(RttText, TenthsBelowTenMillisecondsWholeAbove)
{
  const std::pair<double, const char*> cases[] = {
      {-1, ""},          {0, "0.0 ms"},    {300, "0.3 ms"},   {349, "0.3 ms"},
      {9'949, "9.9 ms"}, {9'950, "10 ms"}, {10'000, "10 ms"}, {123'456, "123 ms"},
  };
  for (const auto& [us, text] : cases) EXPECT_EQ(RttText(us).toStdString(), text) << us;
}
