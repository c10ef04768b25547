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

TDateTime Local(const char* text)
{
  return DateTimeFromQt(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate));
}

TEST(OutageTimeText, ClockTimeOnTheSameDayDateBeforeItOtherwise)
{
  EXPECT_EQ(OutageTimeText(Local("2026-12-15T14:03:12"), Local("2026-12-15T14:05:00")), "14:03:12");
  EXPECT_EQ(OutageTimeText(Local("2026-12-14T23:59:58"), Local("2026-12-15T00:00:20")), "2026-12-14 23:59:58");
}

class OutageNotifierTest : public testing::Test {
protected:
  void SetUp() override
  {
    Notifier.OnNotify = [this](const QString& summary, const QString& body) { Sent << summary + u'|' + body; };
  }
  // A run whose requests 0..answered-1 were answered at once, starting at Start.
  void RunWithReplies(int answered)
  {
    Notifier.RunStarted(QStringLiteral("host.example"));
    for (int i = 0; i < answered; ++i) {
      Notifier.RequestSent(false, Start);
      Notifier.ReplyReceived(static_cast<uint32_t>(i), Start);
    }
  }

  TOutageNotifier Notifier;
  QStringList Sent;
  const TDateTime Start = Local("2026-12-15T14:03:12");
  const TDateTime Back = Start + 133 / SecsPerDay;
};

TEST_F(OutageNotifierTest, OneNoticeWhenTheNoteAppearsAndOneWhenRepliesComeBack)
{
  RunWithReplies(5);
  for (int i = 5; i < 32; ++i) Notifier.RequestSent(i >= 15, Start);  // the note shows from request 15 on
  ASSERT_EQ(Sent.size(), 1);
  EXPECT_TRUE(Sent[0].startsWith("Echolant: host.example|No reply since ")) << Sent[0].toStdString();
  EXPECT_TRUE(Notifier.InOutage());

  Notifier.ReplyReceived(32, Back);
  Notifier.ReplyReceived(33, Back);
  ASSERT_EQ(Sent.size(), 2);
  EXPECT_EQ(Sent[1], "Echolant: host.example|Replies again after 2 min 13 s; 27 requests lost");
}

TEST_F(OutageNotifierTest, TheNoticeNamesTheLastReply)
{
  RunWithReplies(1);
  // Today, so that the notice gives the clock time alone.
  Notifier.RequestSent(true, DateTimeFromQt(QDateTime(QDate::currentDate(), QTime(0, 0, 1))));
  ASSERT_EQ(Sent.size(), 1);
  EXPECT_EQ(Sent[0], "Echolant: host.example|No reply since 00:00:01");
}

TEST_F(OutageNotifierTest, AStoppedRunSendsNothing)
{
  RunWithReplies(1);
  Notifier.RunStopped();
  Notifier.RequestSent(true, Start);
  EXPECT_TRUE(Sent.isEmpty());

  // Stopped in the middle of an outage: the replies still in flight bring no notice.
  RunWithReplies(1);
  Notifier.RequestSent(true, Start);
  Notifier.RunStopped();
  Notifier.ReplyReceived(40, Back);
  EXPECT_EQ(Sent.size(), 1);
}

TEST_F(OutageNotifierTest, ANewRunCountsAfresh)
{
  RunWithReplies(3);
  Notifier.RequestSent(true, Start);
  RunWithReplies(0);  // started again during the outage: request numbers begin at 0
  Notifier.RequestSent(true, Start);
  Notifier.ReplyReceived(4, Back);
  ASSERT_EQ(Sent.size(), 3);
  EXPECT_EQ(Sent[2], "Echolant: host.example|Replies again after 2 min 13 s; 4 requests lost");
}

TEST_F(OutageNotifierTest, SwitchedOffNoticesStayOffForTheWholeOutage)
{
  Notifier.Enabled = false;
  RunWithReplies(1);
  Notifier.RequestSent(true, Start);
  Notifier.Enabled = true;  // switched on during the outage: no "again" without its "no reply"
  Notifier.ReplyReceived(9, Back);
  EXPECT_TRUE(Sent.isEmpty());
  Notifier.RequestSent(true, Back);
  EXPECT_EQ(Sent.size(), 1);
}

}  // namespace
