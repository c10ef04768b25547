/*
 * Checks TakeRecordOption, which takes --record and its value out of an argument list and leaves
 * the other arguments in their order. Each row holds the list before the call and the result, file
 * and list expected after it.
 */
#include "cmdline/CommandLine.h"

#include <gtest/gtest.h>

namespace {

struct TRecordCase {
  const char* Name;
  QStringList Arguments;
  bool Ok;
  QString File;
  QStringList Rest;
};

class TakeRecordOption_ : public testing::TestWithParam<TRecordCase> {};

TEST_P(TakeRecordOption_, LeavesTheRestToTheSwitchGrammar)
{
  // A copy, because the call edits the list in place and the parameter is const.
  QStringList arguments = GetParam().Arguments;
  QString file, error;
  EXPECT_EQ(TakeRecordOption(arguments, file, error), GetParam().Ok);
  EXPECT_EQ(file, GetParam().File);
  EXPECT_EQ(arguments, GetParam().Rest);
  // There is an error text exactly when the call fails.
  EXPECT_EQ(error.isEmpty(), GetParam().Ok);
}

// In LastCounts both options leave the list and b wins over a. In MissingValue the option is taken
// out although the call fails, so -h:x alone remains.
INSTANTIATE_TEST_SUITE_P(
    Table, TakeRecordOption_,
    testing::Values(
        TRecordCase{"None", {"-h:a", "b"}, true, "", {"-h:a", "b"}},
        TRecordCase{"SeparateValue", {"--record", "out.csv", "127.0.0.1"}, true, "out.csv", {"127.0.0.1"}},
        TRecordCase{"JoinedValue", {"-i:50", "--record=/tmp/x y.csv"}, true, "/tmp/x y.csv", {"-i:50"}},
        TRecordCase{"ValueLikeASwitch", {"--record", "-h.csv"}, true, "-h.csv", {}},
        TRecordCase{"LastCounts", {"--record", "a", "--record=b"}, true, "b", {}},
        TRecordCase{"MissingValue", {"-h:x", "--record"}, false, "", {"-h:x"}},
        TRecordCase{"EmptyValue", {"--record="}, false, "", {}},
        TRecordCase{
            "Lookalikes", {"--Record", "-record", "--recording"}, true, "", {"--Record", "-record", "--recording"}}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
