#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum class TLogLevel : uint8_t { log_Debug, log_Verbose, log_Normal, log_Warning, log_Error };
using enum TLogLevel;

// A destination for log lines: messages below its level are ignored, and its own lock
// serialises the messages it takes, so loggers may be fed from any thread.
class TLogger {
public:
  explicit TLogger(TLogLevel logLevel) : LogLevel(logLevel) {}
  virtual ~TLogger() = default;
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  void LogMessage(const QString& msg, TLogLevel level);

  TLogLevel LogLevel;

protected:
  virtual void DoLogMessage(const QString& msg) = 0;

private:
  std::mutex CriticalSection;
};

// Keeps every message as one entry of an in-memory list.
class TStringListLogger : public TLogger {
public:
  using TLogger::TLogger;
  QString GetLogText() const;  // each entry followed by CR LF

  QStringList LogText;

protected:
  void DoLogMessage(const QString& msg) override;
};

// Owns its loggers and hands every message to each of them in order.
class TLoggerList {
public:
  void Add(std::unique_ptr<TLogger> logger) { FItems.push_back(std::move(logger)); }
  void Clear() { FItems.clear(); }
  void LogMessage(const QString& msg, TLogLevel level);

private:
  std::vector<std::unique_ptr<TLogger>> FItems;
};

// Process-wide logging state. Logging is off unless LogEnabled is set or a call forces it.
extern TLoggerList* Loggers;
extern TStringListLogger* DefaultLogger;
extern bool LogEnabled;
extern bool InMessageBox;

// Creates Loggers with DefaultLogger (level log_Debug); undone by LoggingShutdown.
void LoggingStartup();
void LoggingShutdown();

// Time-stamps the message ("dd/mm/yyyy hh:nn:ss.zzz" in the locale's separators, a blank) and
// hands it to every logger, when logging is on or Force is set.
void WriteLog(const QString& msg, TLogLevel level = log_Debug, bool force = false);

// The time stamp that WriteLog puts in front of a message: the local time now, in the separators
// of the user's locale.
QString LogTimeStamp(const QLocale& locale = QLocale::system(), const QDateTime& at = QDateTime::currentDateTime());
