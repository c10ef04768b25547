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

// The first character of a format pattern that is not a letter, or the fallback.
QString SeparatorOf(const QString& format, QChar fallback)
{
  for (QChar c : format)
    if (!c.isLetter() && c != u'\'') return QString(c);
  return QString(fallback);
}

}  // namespace

QString LogTimeStamp()
{
  // '/' and ':' of the pattern stand for the locale's own date and time separators.
  const QLocale locale = QLocale::system();
  const QString dateSep = SeparatorOf(locale.dateFormat(QLocale::ShortFormat), u'/');
  const QString timeSep = SeparatorOf(locale.timeFormat(QLocale::ShortFormat), u':');
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  auto two = [](int v) { return QString::number(v).rightJustified(2, u'0'); };
  return two(d.day()) + dateSep + two(d.month()) + dateSep + QString::number(d.year()).rightJustified(4, u'0') +
         u' ' + two(t.hour()) + timeSep + two(t.minute()) + timeSep + two(t.second()) + u'.' +
         QString::number(t.msec()).rightJustified(3, u'0');
}

void WriteLog(const QString& msg, TLogLevel level, bool force)
{
  if (!LogEnabled && !force) return;
  if (!Loggers) return;
  Loggers->LogMessage(LogTimeStamp() + u' ' + msg, level);
}
