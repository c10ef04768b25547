/*
 * Checks by table how SplitCommandWords cuts a command line into words: quotes and backslashes
 * work as in a shell, while substitutions, operators, variables and globs stay plain characters.
 * Each row of the table at the end becomes one test, which either compares the words or expects a
 * failure with an error text.
 */
#include "service/CommandWords.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase {
  // Used as the test's name, so it must be unique in the table and hold only letters and digits.
  const char* Name;
  QString Text;
  QStringList Words;  // expected; ignored when Fails
  // Left out in the rows that split, which thus need only a name, a text and the words.
  bool Fails = false;
};

class CommandWordsTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(CommandWordsTest, SplitsLikeAShellWithoutExpanding)
{
  const TSplitCase& c = GetParam();
  // The list starts with a word left over, so a split that merely appends, or that leaves the list
  // alone for an empty text, fails the comparison.
  QStringList words{QStringLiteral("stale")};
  QString error;
  const bool ok = SplitCommandWords(c.Text, words, error);
  if (c.Fails) {
    EXPECT_FALSE(ok) << words.join(u'|').toStdString();
    // A refusal must come with a reason, since the caller has nothing else to show the user.
    EXPECT_FALSE(error.isEmpty());
    return;
  }
  ASSERT_TRUE(ok) << error.toStdString();
  EXPECT_EQ(words, c.Words) << words.join(u'|').toStdString();
}

// In double quotes a backslash escapes only a few characters: \$ gives $, but \n keeps both of its
// characters. LineContinuation is ab, a backslash, a real newline and cd; the pair vanishes and
// abcd is left. Blanks alone make no word, yet an empty pair of quotes makes an empty one.
// Operators split only at blanks, so "true;" keeps its semicolon. UnterminatedDouble ends in an
// escaped quote, which does not close the word. A NUL is refused; a program's argument ends at the
// first one, so the rest would be lost.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandWordsTest,
    testing::Values(TSplitCase{"Empty", QStringLiteral(""), {}}, TSplitCase{"OnlyBlanks", QStringLiteral(" \t\n "), {}},
                    TSplitCase{"PlainWords",
                               QStringLiteral("  notify-send  -u critical\tdown "),
                               {QStringLiteral("notify-send"), QStringLiteral("-u"), QStringLiteral("critical"),
                                QStringLiteral("down")}},
                    TSplitCase{"SingleQuotesKeepAll",
                               QStringLiteral("echo 'a \"b\" \\c $d'"),
                               {QStringLiteral("echo"), QStringLiteral("a \"b\" \\c $d")}},
                    TSplitCase{"DoubleQuotesEscapeFew",
                               QStringLiteral(R"(x "a \"b\" \$c \\ \n")"),
                               {QStringLiteral("x"), QStringLiteral(R"(a "b" $c \ \n)")}},
                    TSplitCase{"BackslashOutsideQuotes",
                               QStringLiteral(R"(a\ b c\'d \\)"),
                               {QStringLiteral("a b"), QStringLiteral("c'd"), QStringLiteral("\\")}},
                    TSplitCase{"LineContinuation", QStringLiteral("ab\\\ncd"), {QStringLiteral("abcd")}},
                    TSplitCase{"EmptyQuotedWord",
                               QStringLiteral("run '' \"\" x"),
                               {QStringLiteral("run"), QString(), QString(), QStringLiteral("x")}},
                    TSplitCase{"AdjacentPiecesJoin", QStringLiteral("a'b'\"c\"d"), {QStringLiteral("abcd")}},
                    // Nothing a shell would run or expand is more than characters of a word.
                    TSplitCase{"CommandSubstitution",
                               QStringLiteral("echo $(rm -rf /)"),
                               {QStringLiteral("echo"), QStringLiteral("$(rm"), QStringLiteral("-rf"),
                                QStringLiteral("/)")}},
                    TSplitCase{"QuotedSubstitution",
                               QStringLiteral("echo \"$(rm -rf /)\""),
                               {QStringLiteral("echo"), QStringLiteral("$(rm -rf /)")}},
                    TSplitCase{"Backticks",
                               QStringLiteral("echo `id` \"`id`\""),
                               {QStringLiteral("echo"), QStringLiteral("`id`"), QStringLiteral("`id`")}},
                    TSplitCase{"Operators",
                               QStringLiteral("true; reboot && x | y > /etc/passwd &"),
                               {QStringLiteral("true;"), QStringLiteral("reboot"), QStringLiteral("&&"),
                                QStringLiteral("x"), QStringLiteral("|"), QStringLiteral("y"), QStringLiteral(">"),
                                QStringLiteral("/etc/passwd"), QStringLiteral("&")}},
                    TSplitCase{"VariablesAndGlobs",
                               QStringLiteral("ls $HOME ~ * ${PATH}"),
                               {QStringLiteral("ls"), QStringLiteral("$HOME"), QStringLiteral("~"), QStringLiteral("*"),
                                QStringLiteral("${PATH}")}},
                    TSplitCase{"UnterminatedSingle", QStringLiteral("echo 'abc"), {}, true},
                    TSplitCase{"UnterminatedDouble", QStringLiteral("echo \"abc\\\""), {}, true},
                    TSplitCase{"TrailingBackslash", QStringLiteral("echo abc\\"), {}, true},
                    TSplitCase{"NulCharacter", QStringLiteral("echo a") + QChar(0) + QStringLiteral("b"), {}, true}),
    [](const testing::TestParamInfo<TSplitCase>& row) { return row.param.Name; });

}  // namespace
