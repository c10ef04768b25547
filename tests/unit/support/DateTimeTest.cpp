#include "echo/MyTime.h"
#include "support/DateTime.h"
#include "support/Rounding.h"
#include "support/Util.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Sets TZ for one test and puts the previous value back afterwards.
class TZoneGuard {
public:
  explicit TZoneGuard(const QByteArray& zone) : FOld(qgetenv("TZ")), FHadOld(qEnvironmentVariableIsSet("TZ"))
  {
    qputenv("TZ", zone);
    tzset();
  }
  ~TZoneGuard()
  {
    if (FHadOld)
      qputenv("TZ", FOld);
    else
      qunsetenv("TZ");
    tzset();
  }

private:
  QByteArray FOld;
  bool FHadOld;
};

// The zone's offset now, from Qt's own zone database rather than the C library.
double ExpectedOffsetDays(const QByteArray& zone)
{
  return QTimeZone(zone).offsetFromUtc(QDateTime::currentDateTimeUtc()) / SecsPerDay;
}

// Zones with a whole-hour, a half-hour and a negative offset, and with daylight saving on either
// side of the equator (one of them is in summer time whenever the test runs).
class ZoneTest : public testing::TestWithParam<const char*> {};

TEST_P(ZoneTest, NowIsUTCPlusTheZoneOffset)
{
  const QByteArray zone = GetParam();
  ASSERT_TRUE(QTimeZone(zone).isValid()) << zone.constData() << " missing from the zone database";
  TZoneGuard guard(zone);
  const double offset = ExpectedOffsetDays(zone);
  EXPECT_NE(offset, 0.0);  // so a Now() that ignored the zone could not pass
  EXPECT_NEAR(Now() - NowUTC(), offset, 2.0 / SecsPerDay);
  // The same local time as the calendar functions give, to the millisecond.
  EXPECT_NEAR(Now(), DateTimeFromQt(QDateTime::currentDateTime()), 50.0 / MSecsPerDay);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest,
                         testing::Values("Asia/Kolkata", "America/New_York", "Australia/Sydney", "Europe/Berlin",
                                         "America/St_Johns"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (c == '/') c = '_';
                           return name;
                         });

TEST(DateTime, NowFollowsAZoneChangeWhileRunning)
{
  TZoneGuard guard("Asia/Tokyo");
  EXPECT_NEAR(Now() - NowUTC(), 9.0 / 24, 2.0 / SecsPerDay);
  qputenv("TZ", "America/Los_Angeles");
  EXPECT_NEAR(Now() - NowUTC(), ExpectedOffsetDays("America/Los_Angeles"), 2.0 / SecsPerDay);
  qputenv("TZ", "UTC");
  EXPECT_NEAR(Now() - NowUTC(), 0.0, 2.0 / SecsPerDay);
}

// A new system zone (/etc/localtime replaced, as timedatectl does) is picked up within about a
// second. Runs in a child with its own mount namespace, where the zone file is a bind mount.
TEST(DateTime, NowFollowsANewSystemZone)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit codes: 0 followed, 1 wrong offset at first, 2 change not followed, 77 no namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    auto bind = [&](const char* zone) {
      return mount((std::string("/usr/share/zoneinfo/") + zone).c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) ==
             0;
    };
    unsetenv("TZ");
    if (!bind("Asia/Tokyo")) _exit(77);
    const bool first = std::fabs(Now() - NowUTC() - 9.0 / 24) < 2.0 / SecsPerDay;
    if (!bind("Asia/Kathmandu")) _exit(77);
    const double expected = (5 * 60 + 45) / (24.0 * 60);
    QElapsedTimer clock;
    clock.start();
    while (std::fabs(Now() - NowUTC() - expected) > 2.0 / SecsPerDay && clock.elapsed() < 2500) QThread::msleep(20);
    const bool followed = std::fabs(Now() - NowUTC() - expected) < 2.0 / SecsPerDay;
    _exit(!first ? 1 : !followed ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong offset before the change, 2: change not followed within 2.5 s";
}

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
  struct Case {
    long double in;
    int64_t out;
  };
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
  for (char16_t c : {u'a', u'@', u'[', u'0', u'-', u'\u00C4' /* Ä stays */, u'\u0130'}) EXPECT_EQ(LowerCaseChar(c), c);
}

}  // namespace
