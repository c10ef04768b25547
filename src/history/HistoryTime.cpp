#include "HistoryTime.h"

#include <QDateTime>

namespace {

// Days from 1899-12-30 (TDateTime's day 0) to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;

}  // namespace

int64_t UnixMsFromDateTime(TDateTime utc)
{
  // Through the calendar conversion the record file uses, so both give the same millisecond.
  return DateTimeToQt(utc, Qt::UTC).toMSecsSinceEpoch();
}

TDateTime DateTimeFromUnixMs(int64_t ms)
{
  return UnixEpochDays + static_cast<double>(ms) / MSecsPerDay;
}

TDateTime DateTimeFromUnixUs(int64_t us)
{
  constexpr double UsPerDay = 86400.0 * 1e6;
  return UnixEpochDays + static_cast<double>(us) / UsPerDay;
}

int64_t NowUnixMs()
{
  return QDateTime::currentMSecsSinceEpoch();
}
