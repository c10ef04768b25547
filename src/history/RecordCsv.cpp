#include "RecordCsv.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

const QString IsoFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'");

}  // namespace

QString CsvField(const QString& text)
{
  if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') && !text.contains(u'\n')) return text;
  QString quoted = text;
  quoted.replace(u'"', QStringLiteral("\"\""));
  return u'"' + quoted + u'"';
}

QString IsoUtcText(TDateTime utc)
{
  return DateTimeToQt(utc, Qt::UTC).toString(IsoFormat);
}

QString IsoUtcTextFromMs(int64_t unixMs)
{
  // Written out by hand: an export makes one per request, and QDateTime's formatting costs
  // several times the rest of the line. Years 1970..9999 only; others go the slow way.
  constexpr int64_t MsPerDay = 86400000;
  if (unixMs < 0 || unixMs >= 253402300800000)
    return QDateTime::fromMSecsSinceEpoch(unixMs, QTimeZone::utc()).toString(IsoFormat);
  const int64_t days = unixMs / MsPerDay;
  int64_t ms = unixMs % MsPerDay;
  // The civil date of a day number since 1970-01-01 (Howard Hinnant's civil_from_days).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  char text[25];
  const auto put = [&text](int at, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  text[4] = '-';
  put(5, month, 2);
  text[7] = '-';
  put(8, day, 2);
  text[10] = 'T';
  put(11, ms / 3600000, 2);
  ms %= 3600000;
  text[13] = ':';
  put(14, ms / 60000, 2);
  ms %= 60000;
  text[16] = ':';
  put(17, ms / 1000, 2);
  text[19] = '.';
  put(20, ms % 1000, 3);
  text[23] = 'Z';
  text[24] = 0;
  return QString::fromLatin1(text, 24);
}
