/*
 * Formats the service's event lines: a UTC time, the event name, then key=value fields in the
 * order given. Only values pass through the quoting; the event name and the keys are written as
 * they are, so callers must pass plain words there.
 */
#include "EventLine.h"

#include <QDateTime>

QString LogfmtValue(const QString& value)
{
  // An empty value is quoted too, giving key="" in the line.
  bool plain = !value.isEmpty();
  for (const QChar c : value)
    if (c.unicode() <= u' ' || c == u'"' || c == u'\\' || c == u'=' || c.unicode() == 0x7f) plain = false;
  if (plain) return value;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : value) {
    switch (c.unicode()) {
      case u'"': quoted += QLatin1String("\\\""); break;
      case u'\\': quoted += QLatin1String("\\\\"); break;
      case u'\n': quoted += QLatin1String("\\n"); break;
      case u'\r': quoted += QLatin1String("\\r"); break;
      case u'\t': quoted += QLatin1String("\\t"); break;
      default:
        // Two hex digits with a leading zero: an escape character becomes \x1b, character 1
        // becomes \x01.
        if (c.unicode() < u' ' || c.unicode() == 0x7f)
          quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
          quoted += c;
    }
  }
  return quoted + u'"';
}

QString EventLine(const QString& event, const std::vector<std::pair<QString, QString>>& fields)
{
  QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + event;
  for (const auto& [key, value] : fields) line += u' ' + key + u'=' + LogfmtValue(value);
  return line;
}

QString UtcText(TDateTime local)
{
  if (local == 0) return QStringLiteral("none");
  return DateTimeToQt(local, Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}
