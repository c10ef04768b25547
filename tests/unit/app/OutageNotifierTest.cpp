/*
 * Checks the wording and the timing of outage notices. The two text functions are tested on their
 * own: durations through a table, times through fixed dates. The fixture then drives a
 * TOutageNotifier through RunStarted, OutageBegan, OutageEnded and RunStopped, and collects what
 * it sends through OnNotify in a list. The tests rely on a run being started first, and on a
 * beginning and its end forming a pair that a stop, a restart or a switched-off notice breaks.
 */
#include "report/OutageNotifier.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

struct TDurationCase {
  const char* Name;
  double Seconds;
  const char* Text;
};

class OutageDurationText_ : public testing::TestWithParam<TDurationCase> {};

TEST_P(OutageDurationText_, ReadsAsAPersonWouldSayIt)
{
  EXPECT_EQ(OutageDurationText(GetParam().Seconds), GetParam().Text);
}

// Seconds are rounded before the units are chosen, so 59.5 becomes 60 and reads "1 min 0 s", not
// "60 s". From a minute up two units are shown and the rest is cut off, not rounded: 3 h 5 min 59
// s gives "3 h 5 min". Negative input counts as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, OutageDurationText_,
    testing::Values(TDurationCase{"Zero", 0, "0 s"}, TDurationCase{"Negative", -3, "0 s"},
                    TDurationCase{"HalfRoundsUp", 12.5, "13 s"}, TDurationCase{"JustUnder", 12.49, "12 s"},
                    TDurationCase{"LastSeconds", 59.4, "59 s"}, TDurationCase{"RoundsIntoMinutes", 59.5, "1 min 0 s"},
                    TDurationCase{"Example", 133, "2 min 13 s"}, TDurationCase{"LastMinutes", 3599, "59 min 59 s"},
                    TDurationCase{"OneHour", 3600, "1 h 0 min"},
                    TDurationCase{"HoursDropSeconds", 3 * 3600 + 5 * 60 + 59, "3 h 5 min"},
                    TDurationCase{"LastHours", 86399, "23 h 59 min"}, TDurationCase{"OneDay", 86400, "1 d 0 h"},
                    TDurationCase{"Days", 2 * 86400 + 3 * 3600 + 59 * 60, "2 d 3 h"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The text carries no zone, so Qt reads it as local time and the expected clock times hold in any
// time zone.
TDateTime Local(const char* text)
{
  return DateTimeFromQt(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate));
}

TEST(OutageTimeText, ClockTimeOnTheSameDayDateBeforeItOtherwise)
{
  EXPECT_EQ(OutageTimeText(Local("2026-12-15T14:03:12"), Local("2026-12-15T14:05:00")), "14:03:12");
  // The calendar day decides, not the time between: these two are 22 seconds apart, yet midnight
  // lies between them and the date is shown.
  EXPECT_EQ(OutageTimeText(Local("2026-12-14T23:59:58"), Local("2026-12-15T00:00:20")), "2026-12-14 23:59:58");
}

class OutageNotifierTest : public testing::Test {
protected:
  void SetUp() override
  {
    // Summary and body are joined with a bar, so one string comparison covers both.
    Notifier.OnNotify = [this](const QString& summary, const QString& body) { Sent << summary + u'|' + body; };
    // Each test begins inside a started run; without one OutageBegan sends nothing, as the stopped
    // run below shows.
    Notifier.RunStarted(QStringLiteral("host.example"));
  }

  TOutageNotifier Notifier;
  QStringList Sent;
  const TDateTime Start = Local("2026-12-15T14:03:12");
};

TEST_F(OutageNotifierTest, OneNoticeWhenAnOutageBeginsAndOneWhenItEnds)
{
  Notifier.OutageBegan(Start);
  Notifier.OutageBegan(Start);  // told again within the same outage: no second notice
  ASSERT_EQ(Sent.size(), 1);
  // Start is a fixed date, so whether the notice shows a date depends on the day the test runs.
  // The check stops before the time for that reason.
  EXPECT_TRUE(Sent[0].startsWith("Echolant: host.example|No reply since ")) << Sent[0].toStdString();
  EXPECT_TRUE(Notifier.InOutage());

  // 133 seconds is 2 * 60 + 13, which gives the "2 min 13 s" below.
  Notifier.OutageEnded(133, 27);
  Notifier.OutageEnded(140, 1);  // no outage stands: nothing
  ASSERT_EQ(Sent.size(), 2);
  EXPECT_EQ(Sent[1], "Echolant: host.example|Replies again after 2 min 13 s; 27 requests lost");
  EXPECT_FALSE(Notifier.InOutage());
}

TEST_F(OutageNotifierTest, TheNoticeNamesTheLastReply)
{
  // Today, so that the notice gives the clock time alone.
  Notifier.OutageBegan(DateTimeFromQt(QDateTime(QDate::currentDate(), QTime(0, 0, 1))));
  ASSERT_EQ(Sent.size(), 1);
  EXPECT_EQ(Sent[0], "Echolant: host.example|No reply since 00:00:01");
}

TEST_F(OutageNotifierTest, AStoppedRunSendsNothing)
{
  Notifier.RunStopped();
  Notifier.OutageBegan(Start);
  EXPECT_TRUE(Sent.isEmpty());

  // Stopped in the middle of an outage: nothing more of it.
  Notifier.RunStarted(QStringLiteral("host.example"));
  Notifier.OutageBegan(Start);
  Notifier.RunStopped();
  Notifier.OutageEnded(40, 3);
  // The one notice is the beginning of the second outage; the first part of the test added none.
  EXPECT_EQ(Sent.size(), 1);
}

TEST_F(OutageNotifierTest, ANewRunStartsWithoutAnOutage)
{
  Notifier.OutageBegan(Start);
  // Starting again drops the standing outage without an "again" notice, so the next OutageBegan
  // counts as new.
  Notifier.RunStarted(QStringLiteral("host.example"));  // started again during the outage
  EXPECT_FALSE(Notifier.InOutage());
  Notifier.OutageBegan(Start);
  Notifier.OutageEnded(133, 4);
  // Two beginnings and one end. The restart between them sent nothing, and the end reports the 4
  // requests passed to it.
  ASSERT_EQ(Sent.size(), 3);
  EXPECT_EQ(Sent[2], "Echolant: host.example|Replies again after 2 min 13 s; 4 requests lost");
}

TEST_F(OutageNotifierTest, SwitchedOffNoticesStayOffForTheWholeOutage)
{
  Notifier.Enabled = false;
  Notifier.OutageBegan(Start);
  Notifier.Enabled = true;  // switched on during the outage: no "again" without its "no reply"
  Notifier.OutageEnded(133, 9);
  EXPECT_TRUE(Sent.isEmpty());
  // The silenced outage is over by now, so this one is new and gets its notice.
  Notifier.OutageBegan(Start);
  EXPECT_EQ(Sent.size(), 1);
}

}  // namespace
