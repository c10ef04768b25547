/*
 * Pins two colour conversions of the graph to exact numbers: round-trip time to bar colour, and
 * hue, saturation and lightness to TColor. Each has a case struct, a parameterised suite that
 * compares one result with one expected value, and a table of cases. TColor holds red in the
 * lowest byte and blue in the highest of the three, so 0x0000FF is red.
 */
#include "ShownHistory.h"
#include "graph/HSLUtils.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct TRTTColorCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* Name;
  int32_t RTT;
  TColor Expected;
};

class RTTColor : public testing::TestWithParam<TRTTColorCase> {};

TEST_P(RTTColor, MatchesTable)
{
  EXPECT_EQ(TPingGraph::GetRTTColor(GetParam().RTT), GetParam().Expected);
}

// Every colour here has one channel at FF and one at 1A, so only the hue moves, from blue at 10 ms
// through green to red at 1000 ms.
INSTANTIATE_TEST_SUITE_P(Graph, RTTColor,
                         testing::Values(TRTTColorCase{"ms10", 10, 0xFF541A}, TRTTColorCase{"ms15", 15, 0xFFA01A},
                                         TRTTColorCase{"ms20", 20, 0xFFD61A}, TRTTColorCase{"ms30", 30, 0xDDFF1A},
                                         TRTTColorCase{"ms50", 50, 0x7DFF1A}, TRTTColorCase{"ms75", 75, 0x32FF1A},
                                         TRTTColorCase{"ms100", 100, 0x1AFF37}, TRTTColorCase{"ms150", 150, 0x1AFF83},
                                         TRTTColorCase{"ms200", 200, 0x1AFFB8}, TRTTColorCase{"ms300", 300, 0x1AFAFF},
                                         TRTTColorCase{"ms500", 500, 0x1A9BFF}, TRTTColorCase{"ms750", 750, 0x1A4FFF},
                                         TRTTColorCase{"ms1000", 1000, 0x1A1AFF},
                                         // Clamped below 10 and above 1000.
                                         TRTTColorCase{"ms0", 0, 0xFF541A}, TRTTColorCase{"ms5", 5, 0xFF541A},
                                         TRTTColorCase{"negative", -1, 0xFF541A},
                                         TRTTColorCase{"int32Min", INT32_MIN, 0xFF541A},
                                         TRTTColorCase{"ms5000", 5000, 0x1A1AFF},
                                         TRTTColorCase{"ms9999", 9999, 0x1A1AFF},
                                         TRTTColorCase{"int32Max", INT32_MAX, 0x1A1AFF}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

struct THSLCase {
  const char* Name;
  // H is a fraction of a full turn, so green is 1/3; S and L run from 0 to 1.
  double H, S, L;
  TColor Expected;
};

class HSLConversion : public testing::TestWithParam<THSLCase> {};

TEST_P(HSLConversion, MatchesExpected)
{
  EXPECT_EQ(HSLToColor(GetParam().H, GetParam().S, GetParam().L), GetParam().Expected);
}

// In lightAboveHalf the strongest channel is 0.75 + 0.5 - 0.75 * 0.5 = 0.875, or 223 (DF) of 255,
// and the other two are 2 * 0.75 - 0.875 = 0.625, or 159 (9F). Black and white carry a hue of 0.3,
// which has no effect there.
INSTANTIATE_TEST_SUITE_P(Graph, HSLConversion,
                         testing::Values(
                             // 127.5 rounds to the even 128.
                             THSLCase{"greyHalfRoundsToEven", 0, 0, 0.5, 0x808080},
                             THSLCase{"grey55", 0, 0, 0.55, 0x8C8C8C}, THSLCase{"red", 0, 1, 0.5, 0x0000FF},
                             THSLCase{"green", 1.0 / 3.0, 1, 0.5, 0x00FF00},
                             THSLCase{"blue", 2.0 / 3.0, 1, 0.5, 0xFF0000}, THSLCase{"black", 0.3, 1, 0, 0x000000},
                             THSLCase{"white", 0.3, 1, 1, 0xFFFFFF},
                             // Hue above 1 wraps round: 1.5 is cyan, like 0.5.
                             THSLCase{"hueWrapsAbove1", 1.5, 1, 0.5, 0xFFFF00},
                             THSLCase{"lightAboveHalf", 0, 0.5, 0.75, 0x9F9FDF}),
                         [](const auto& testInfo) { return std::string(testInfo.param.Name); });

}  // namespace
