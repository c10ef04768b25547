/*
 * Checks how responder command lines turn into a list of reply actions plus a default action. A
 * helper builds an argument vector with a program name in front and runs the parser on it. The
 * tests then ask for the action at a given index, which falls back to the default once the
 * schedule is used up. Malformed arguments must make the parser return false and leave an error
 * text.
 */
#include "ResponderSchedule.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

bool Parse(std::vector<std::string> args, TResponderOptions& options, std::string& error)
{
  args.insert(args.begin(), "elant-responder");
  std::vector<char*> argv;
  // The pointers refer into the strings of args, so they are collected only after the insert,
  // which may move those strings.
  for (std::string& a : args) argv.push_back(a.data());
  return ParseResponderOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

}  // namespace

TEST(ResponderSchedule, ExpandsCountsAndFallsBackToTheDefault)
{
  TResponderOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--delay", "20", "--schedule", "9500x200,drop,2.5:dup:badsum"}, options, error)) << error;
  // 200 entries from 9500x200, one drop and one of 2.5 ms make 202, so index 202 is the first to
  // get the 20 ms default.
  ASSERT_EQ(options.Schedule.size(), 202u);
  EXPECT_EQ(options.ActionFor(0).DelayNs, 9500000000);
  EXPECT_EQ(options.ActionFor(199).DelayNs, 9500000000);
  EXPECT_TRUE(options.ActionFor(200).Drop);
  const TResponderAction last = options.ActionFor(201);
  EXPECT_EQ(last.DelayNs, 2500000);
  EXPECT_TRUE(last.Duplicate);
  EXPECT_TRUE(last.BadChecksum);
  EXPECT_FALSE(last.BadIdent);
  EXPECT_EQ(options.ActionFor(202).DelayNs, 20000000);
  EXPECT_FALSE(options.ActionFor(5000).Drop);
}

TEST(ResponderSchedule, GlobalFlagsSetTheDefault)
{
  TResponderOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"--drop-all"}, options, error));
  EXPECT_TRUE(options.ActionFor(0).Drop);
  ASSERT_TRUE(Parse({"--duplicate", "--bad-id", "--from", "127.0.0.2", "--log", "/tmp/x"}, options, error));
  EXPECT_TRUE(options.Default.Duplicate);
  EXPECT_TRUE(options.Default.BadIdent);
  EXPECT_EQ(options.Default.From, inet_addr("127.0.0.2"));
  EXPECT_EQ(options.LogPath, "/tmp/x");
  EXPECT_EQ(options.Default.Describe(), "0:dup:badid:from=127.0.0.2");
}

class BadResponderArgument : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadResponderArgument, IsRefused)
{
  TResponderOptions options;
  std::string error;
  EXPECT_FALSE(Parse(GetParam(), options, error));
  EXPECT_FALSE(error.empty());
}

// Among the refused values are a zero or absent repeat count, a drop combined with another flag,
// an empty entry between commas, and a host name where an address is needed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadResponderArgument,
    testing::Values(std::vector<std::string>{"--delay"}, std::vector<std::string>{"--delay", "-1"},
                    std::vector<std::string>{"--delay", "abc"}, std::vector<std::string>{"--schedule", "20x0"},
                    std::vector<std::string>{"--schedule", "20x"}, std::vector<std::string>{"--schedule", "drop:dup"},
                    std::vector<std::string>{"--schedule", "20:loud"}, std::vector<std::string>{"--schedule", ""},
                    std::vector<std::string>{"--schedule", "5,,5"}, std::vector<std::string>{"--from", "localhost"},
                    std::vector<std::string>{"--bogus"}));
