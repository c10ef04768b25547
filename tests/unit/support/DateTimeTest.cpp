#include "echo/MyTime.h"
#include "support/DateTime.h"
#include "support/Rounding.h"
#include "support/Util.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, ConvertsBothWaysToTheMillisecond)
{
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  EXPECT_EQ(DateTimeFromQt(epoch), 0.0);
  EXPECT_DOUBLE_EQ(DateTimeFromQt(QDateTime(QDate(1900, 1, 1), QTime(18, 0), Qt::UTC)), 2.75);
  for (const QDateTime& dt : {QDateTime(QDate(2016, 12, 14), QTime(8, 3, 5, 123), Qt::UTC),
                              QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59, 999), Qt::UTC),
                              QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC)})
    EXPECT_EQ(DateTimeToQt(DateTimeFromQt(dt), Qt::UTC), dt) << dt.toString(Qt::ISODateWithMs).toStdString();
}

TEST(DateTime, NowAndNowUTCDifferByTheZoneOffset)
{
  const double offsetDays = QDateTime::currentDateTime().offsetFromUtc() / SecsPerDay;
  EXPECT_NEAR(Now() - NowUTC(), offsetDays, 2.0 / SecsPerDay);
}

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
  struct Case { long double in; int64_t out; };
  for (const Case c : {Case{0.5L, 0}, Case{1.5L, 2}, Case{2.5L, 2}, Case{3.5L, 4}, Case{-2.5L, -2}, Case{9.5L, 10},
                       Case{10.5L, 10}, Case{8.5L, 8}, Case{2.4999L, 2}, Case{2.5001L, 3}})
    EXPECT_EQ(RoundHalfEven(c.in), c.out) << static_cast<double>(c.in);
}

TEST(MilliSecondsBetween, RoundsHalfToEvenAndKeepsTheSign)
{
  const TDateTime base = 46000.25;  // a quarter past midnight, exact in binary
  auto at = [&](long double ms) { return static_cast<TDateTime>(base + ms / 86400000.0L); };
  EXPECT_EQ(MilliSecondsBetween(at(43.2L), base), 43);
  EXPECT_EQ(MilliSecondsBetween(base, at(1000)), -1000);
  EXPECT_EQ(MilliSecondsBetween(base, base), 0);
  EXPECT_EQ(MilliSecondsBetween(at(12.6L), base), 13);
  // Beyond the 32-bit range only the low 32 bits remain.
  EXPECT_EQ(MilliSecondsBetween(base + 50.0, base), static_cast<int32_t>(4320000000u));
}

TEST(Util, HelpersOnSigned32BitValues)
{
  int32_t v = 5;
  UpdateMin(v, 7);
  EXPECT_EQ(v, 5);
  UpdateMin(v, -3);
  EXPECT_EQ(v, -3);
  UpdateMax(v, -4);
  EXPECT_EQ(v, -3);
  UpdateMax(v, 9);
  EXPECT_EQ(v, 9);
  IncBy(v, 1);
  EXPECT_EQ(v, 10);
  int32_t top = INT32_MAX;
  IncBy(top, 1);  // wraps instead of being undefined
  EXPECT_EQ(top, INT32_MIN);

  EXPECT_EQ(LowerCaseChar(u'A'), u'a');
  EXPECT_EQ(LowerCaseChar(u'Z'), u'z');
  for (char16_t c : {u'a', u'@', u'[', u'0', u'-', u'\u00C4' /* Ä stays */, u'\u0130'})
    EXPECT_EQ(LowerCaseChar(c), c);
}

}  // namespace
