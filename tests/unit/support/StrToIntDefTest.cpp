/*
 * Runs StrToIntDef over a table of texts, each with the number it must give or the default when
 * the text is refused. No row spells the number -7, so a result of -7 always means that the
 * default was taken.
 */
#include "support/StrToIntDef.h"

#include <gtest/gtest.h>
#include <string_view>

namespace {

struct ParseCase {
  // A view carries its length, so the row with a null character inside reaches the parser with all
  // three characters.
  std::u16string_view text;
  int32_t expected;  // with default -7
};

class StrToIntDefTable : public testing::TestWithParam<ParseCase> {};

TEST_P(StrToIntDefTable, ParsesOrGivesDefault)
{
  const ParseCase& c = GetParam();
  const QString text = QString::fromUtf16(c.text.data(), static_cast<qsizetype>(c.text.size()));
  EXPECT_EQ(StrToIntDef(text, -7), c.expected) << text.toStdString();
}

// Leading zeros are free in decimal but count towards the eight hexadecimal digits: $000000001 is
// refused although its value is 1. A minus sign negates the 32-bit pattern: $FFFFFFFF is -1, so
// -$FFFFFFFF gives 1, and -$80000000 wraps round to INT32_MIN.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrToIntDefTable,
    testing::Values(
        // decimal
        ParseCase{u"0", 0}, ParseCase{u"64", 64}, ParseCase{u"-1", -1}, ParseCase{u"+12", 12}, ParseCase{u"   42", 42},
        ParseCase{u"0000000000000000000042", 42}, ParseCase{u"2147483647", 2147483647},
        ParseCase{u"-2147483648", INT32_MIN}, ParseCase{u"2147483648", -7}, ParseCase{u"-2147483649", -7},
        ParseCase{u"99999999999999999999", -7}, ParseCase{u"-0", 0},
        // what is not a number
        ParseCase{u"", -7}, ParseCase{u"   ", -7}, ParseCase{u"-", -7}, ParseCase{u"+", -7}, ParseCase{u"+-1", -7},
        ParseCase{u"12 ", -7}, ParseCase{u"1 2", -7}, ParseCase{u"\t5", -7}, ParseCase{u"12a", -7},
        ParseCase{u"1.5", -7}, ParseCase{u"1e3", -7}, ParseCase{u"\u0661\u0662", -7} /* Arabic-Indic digits */,
        ParseCase{u"\uFF11", -7} /* full-width 1 */, ParseCase{std::u16string_view(u"1\u00002", 3), -7},
        // hexadecimal, a 32-bit pattern of at most eight digits
        ParseCase{u"$10", 16}, ParseCase{u"x1f", 31}, ParseCase{u"X1F", 31}, ParseCase{u"0x7fffffff", INT32_MAX},
        ParseCase{u"0XFFFFFFFF", -1}, ParseCase{u"$80000000", INT32_MIN}, ParseCase{u"-$10", -16},
        ParseCase{u"  $ff", 255}, ParseCase{u"$", -7}, ParseCase{u"0x", -7}, ParseCase{u"$123456789", -7},
        ParseCase{u"$000000001", -7}, ParseCase{u"$fg", -7}, ParseCase{u"0x-1", -7}, ParseCase{u"$ 1", -7},
        ParseCase{u"00x1", -7}, ParseCase{u"-$80000000", INT32_MIN}, ParseCase{u"-$FFFFFFFF", 1}));

}  // namespace
