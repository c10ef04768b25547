#include "Logging.h"

#include "DateTime.h"

#include <QLocale>

TLoggerList* Loggers = nullptr;
TStringListLogger* DefaultLogger = nullptr;
bool LogEnabled = false;
bool InMessageBox = false;

void TLogger::LogMessage(const QString& msg, TLogLevel level)
{
  if (level < LogLevel) return;
  std::lock_guard lock(CriticalSection);
  DoLogMessage(msg);
}

void TStringListLogger::DoLogMessage(const QString& msg)
{
  LogText.append(msg);
}

QString TStringListLogger::GetLogText() const
{
  QString text;
  for (const QString& line : LogText) text += line + QStringLiteral("\r\n");
  return text;
}

void TLoggerList::LogMessage(const QString& msg, TLogLevel level)
{
  for (const auto& logger : FItems) logger->LogMessage(msg, level);
}

void LoggingStartup()
{
  if (Loggers) return;
  InMessageBox = false;
  Loggers = new TLoggerList;
  auto logger = std::make_unique<TStringListLogger>(log_Debug);
  DefaultLogger = logger.get();
  Loggers->Add(std::move(logger));
}

void LoggingShutdown()
{
  delete Loggers;
  Loggers = nullptr;
  DefaultLogger = nullptr;
}

namespace {

// Marks that only steer the direction of the text around them (Arabic letter mark, left-to-right
// and right-to-left marks, embeddings, isolates): they are not part of a separator.
bool IsDirectionMark(QChar c)
{
  const char16_t u = c.unicode();
  return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The text that a locale's pattern puts between its first two numeric fields, the fields being
// runs of the letters in fields ("dMy" for a date, "hHms" for a time); quoted literals count as
// text, direction marks and blanks around the separator do not. The fallback when the pattern
// has no such pair or nothing visible between them.
QString SeparatorOf(const QString& pattern, const QString& fields, QChar fallback)
{
  QString between;
  bool afterField = false, inQuote = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      inQuote = !inQuote;
      continue;
    }
    if (!inQuote && c.isLetter()) {
      qsizetype end = i;
      while (end + 1 < pattern.size() && pattern[end + 1] == c) ++end;
      if (fields.contains(c)) {
        if (afterField) {
          between = between.trimmed();
          return between.isEmpty() ? QString(fallback) : between;
        }
        afterField = true;
      } else if (afterField) {
        between.clear();  // a non-numeric field (AM/PM, weekday) breaks the pair
        afterField = false;
      }
      i = end;
      continue;
    }
    if (afterField && !IsDirectionMark(c)) between += c;
  }
  return QString(fallback);
}

}  // namespace

QString LogTimeStamp(const QLocale& locale, const QDateTime& at)
{
  // '/' and ':' of the pattern stand for the locale's own date and time separators.
  const QString dateSep = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("dMy"), u'/');
  const QString timeSep = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), QStringLiteral("hHms"), u':');
  const QDate d = at.date();
  const QTime t = at.time();
  auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
  return two(d.day()) + dateSep + two(d.month()) + dateSep + QString::number(d.year()).rightJustified(4, u'0') + u' ' +
         two(t.hour()) + timeSep + two(t.minute()) + timeSep + two(t.second()) + u'.' +
         QString::number(t.msec()).rightJustified(3, u'0');
}

void WriteLog(const QString& msg, TLogLevel level, bool force)
{
  if (!LogEnabled && !force) return;
  if (!Loggers) return;
  Loggers->LogMessage(LogTimeStamp() + u' ' + msg, level);
}
