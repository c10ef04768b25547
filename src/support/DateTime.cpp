#include "DateTime.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>

namespace {

const QDate Epoch(1899, 12, 30);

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
  return DateTimeFromQt(QDateTime::currentDateTime());
}

QString DateTimeToStr(TDateTime value)
{
  const QLocale locale = QLocale::system();
  const QDateTime dt = DateTimeToQt(value);
  return locale.toString(dt.date(), QLocale::ShortFormat) + u' ' +
         locale.toString(dt.time(), QLocale::LongFormat);
}
