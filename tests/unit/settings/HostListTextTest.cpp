/*
 * Checks the text form of a host list both ways: a table of texts drives the splitting, and a
 * second test covers joining and the round trip.
 */
#include "settings/HostListText.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase {
  const char* Name;
  QString Text;
  QStringList Hosts;
};

class HostListSplit : public testing::TestWithParam<TSplitCase> {};

TEST_P(HostListSplit, GivesTheEntries)
{
  EXPECT_EQ(SplitHostListText(GetParam().Text), GetParam().Hosts);
}

// CR LF is one break, and so is a lone CR or LF: "a\r\r\nb" has two breaks and an empty entry
// between them. A final break ends the last entry and starts no new one. A NUL ends the text.
INSTANTIATE_TEST_SUITE_P(
    Texts, HostListSplit,
    testing::Values(
        TSplitCase{"Empty", "", {}}, TSplitCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        TSplitCase{"NoFinalBreak", "a\r\nb", {"a", "b"}}, TSplitCase{"LoneLf", "a\nb\n", {"a", "b"}},
        TSplitCase{"LoneCr", "a\rb\r", {"a", "b"}}, TSplitCase{"EmptyLineInTheMiddle", "a\n\nb", {"a", "", "b"}},
        TSplitCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}}, TSplitCase{"LfCr", "a\n\rb", {"a", "", "b"}},
        TSplitCase{"OnlyABreak", "\r\n", {""}},
        TSplitCase{"EndsAtNul", QStringLiteral("a\r\nb") + QChar(0) + QStringLiteral("\r\nc\r\n"), {"a", "b"}},
        TSplitCase{"NulFirst", QString(QChar(0)) + QStringLiteral("a"), {}},
        TSplitCase{
            "ManyEntries", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(HostListJoin, EachEntryEndsWithCrLf)
{
  EXPECT_EQ(JoinHostListText({}), QString());
  EXPECT_EQ(JoinHostListText({"a", "", "b"}), QStringLiteral("a\r\n\r\nb\r\n"));
  const QStringList hosts{"127.0.0.1", "", "host"};
  // The empty entry in the middle survives because it has a break of its own.
  EXPECT_EQ(SplitHostListText(JoinHostListText(hosts)), hosts);
}

}  // namespace
