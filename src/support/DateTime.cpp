#include "DateTime.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

const QDate Epoch(1899, 12, 30);

// Days from the TDateTime epoch to 1 January 1970.
constexpr int64_t UnixEpochDays = 25569;

// The local zone's offset from UTC, read from the system once and kept until the zone could
// have changed: at the next whole minute (every offset in use since 1972 is a whole number of
// minutes, so no transition falls inside a minute), when TZ changes, or when the zone file
// (/etc/localtime) changes, checked at most once a second by its status only.
class TLocalOffset {
public:
  // The offset in seconds at the given UTC time (seconds since 1970).
  int64_t At(const timespec& utc)
  {
    std::lock_guard lock(FMutex);
    const char* tz = std::getenv("TZ");
    const bool tzChanged = (tz != nullptr) != FHaveTz || (tz && FTz != tz);
    bool zoneChanged = tzChanged;
    if (tzChanged) {
      FHaveTz = tz != nullptr;
      FTz = tz ? tz : "";
      FFileChecked = false;
    }
    if (!FFileChecked || utc.tv_sec >= FFileCheckDue) {
      zoneChanged = FileStatusChanged() || zoneChanged;
      FFileChecked = true;
      FFileCheckDue = utc.tv_sec + 1;
    }
    if (zoneChanged) {
      tzset();
      FValidUntil = 0;
    }
    if (utc.tv_sec >= FValidUntil || utc.tv_sec < FValidFrom) {
      tm local{};
      const time_t t = utc.tv_sec;
      localtime_r(&t, &local);
      FOffset = local.tm_gmtoff;
      FValidFrom = t - t % 60;
      FValidUntil = FValidFrom + 60;
    }
    return FOffset;
  }

private:
  // With TZ unset the C library reads the zone from /etc/localtime, and reads it again on
  // tzset() when the file has changed; with TZ set the zone is fixed by the variable.
  std::string ZoneFile() const { return FHaveTz ? std::string() : std::string("/etc/localtime"); }

  bool FileStatusChanged()
  {
    const std::string file = ZoneFile();
    struct stat st {};
    const bool exists = !file.empty() && stat(file.c_str(), &st) == 0;
    const bool changed = exists != FFileExists || file != FFile ||
                         (exists && (st.st_dev != FFileStat.st_dev || st.st_ino != FFileStat.st_ino ||
                                     st.st_size != FFileStat.st_size || st.st_mtim.tv_sec != FFileStat.st_mtim.tv_sec ||
                                     st.st_mtim.tv_nsec != FFileStat.st_mtim.tv_nsec));
    FFile = file;
    FFileExists = exists;
    FFileStat = st;
    return changed;
  }

  std::mutex FMutex;
  bool FHaveTz = false;
  std::string FTz;
  bool FFileChecked = false;
  time_t FFileCheckDue = 0;
  std::string FFile;
  bool FFileExists = false;
  struct stat FFileStat {};
  time_t FValidFrom = 0;
  time_t FValidUntil = 0;
  int64_t FOffset = 0;
};

TLocalOffset& LocalOffset()
{
  static TLocalOffset offset;
  return offset;
}

}  // namespace

TDateTime DateTimeFromQt(const QDateTime& dt)
{
  const double days = static_cast<double>(Epoch.daysTo(dt.date()));
  const double fraction = dt.time().msecsSinceStartOfDay() / MSecsPerDay;
  // Before the epoch the fraction still counts forward from midnight, stored as its magnitude.
  return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DateTimeToQt(TDateTime value, Qt::TimeSpec timeSpec)
{
  const double whole = std::trunc(value);
  const double fraction = std::fabs(value - whole);
  qint64 msecs = std::llround(fraction * MSecsPerDay);
  qint64 days = static_cast<qint64>(whole);
  if (msecs >= 86400000) {  // rounding reached the next midnight
    msecs -= 86400000;
    days += value >= 0 ? 1 : -1;
  }
  return QDateTime(Epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), timeSpec);
}

TDateTime Now()
{
  timespec utc{};
  clock_gettime(CLOCK_REALTIME, &utc);
  const int64_t localSeconds = utc.tv_sec + LocalOffset().At(utc);
  // Whole milliseconds, as the system clock gives them to the calendar functions.
  const int64_t ms = localSeconds * 1000 + utc.tv_nsec / 1000000;
  const int64_t msPerDay = 86400000;
  const int64_t day = (ms >= 0 ? ms / msPerDay : -((-ms + msPerDay - 1) / msPerDay)) + UnixEpochDays;
  const int64_t msOfDay = ms - (day - UnixEpochDays) * msPerDay;
  const double fraction = static_cast<double>(msOfDay) / MSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

QString DateTimeToStr(TDateTime value)
{
  const QLocale locale = QLocale::system();
  const QDateTime dt = DateTimeToQt(value);
  return locale.toString(dt.date(), QLocale::ShortFormat) + u' ' + locale.toString(dt.time(), QLocale::LongFormat);
}
