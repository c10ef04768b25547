/*
 * Checks when a log line is written, which loggers take it, and how the message box wrapper
 * records what was shown and answered. WriteLog and LogMessageBox end up in the global
 * DefaultLogger, whose LogText the tests read back. The fixture brackets each of its tests with
 * LoggingStartup and LoggingShutdown and resets the global switch and message box function. Lines
 * in DefaultLogger start with a time stamp, which is stripped by a pattern before comparing; the
 * last tests check the stamp itself.
 */
#include "support/Logging.h"
#include "support/MessageBox.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The separators match as any non-digit because they follow the locale, while the digit counts are
// fixed. The dot also matches line breaks, so a message of several lines is captured whole.
const QRegularExpression StampedLine(QStringLiteral(R"(^\d\d\D\d\d\D\d{4} \d\d\D\d\d\D\d\d\.\d{3} (.*)$)"),
                                     QRegularExpression::DotMatchesEverythingOption);

// A line without a stamp comes back inside a marker text, so the failed comparison shows the
// offending line.
QString MessageOf(const QString& line)
{
  const auto m = StampedLine.match(line);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("<no time stamp: %1>").arg(line);
}

class LoggingTest : public testing::Test {
protected:
  void SetUp() override
  {
    LoggingStartup();
    LogEnabled = false;
  }
  void TearDown() override
  {
    LogEnabled = false;
    // A test's function may capture its locals by reference, so it must be gone before anything
    // later could call it.
    SetMessageBoxFunc(nullptr);
    LoggingShutdown();
  }
};

TEST_F(LoggingTest, OffUnlessEnabledOrForced)
{
  for (TLogLevel level : {log_Debug, log_Verbose, log_Normal, log_Warning, log_Error}) WriteLog("quiet", level, false);
  EXPECT_TRUE(DefaultLogger->LogText.isEmpty());

  // Forcing gets a message through while LogEnabled is still false, even at log_Debug.
  WriteLog("forced", log_Debug, true);
  ASSERT_EQ(DefaultLogger->LogText.size(), 1);
  EXPECT_EQ(MessageOf(DefaultLogger->LogText[0]), "forced");

  LogEnabled = true;
  WriteLog("on");
  ASSERT_EQ(DefaultLogger->LogText.size(), 2);
  EXPECT_EQ(MessageOf(DefaultLogger->LogText[1]), "on");
}

TEST_F(LoggingTest, LoggerThresholdAndMultiLineEntries)
{
  TStringListLogger logger(log_Warning);
  for (TLogLevel level : {log_Debug, log_Verbose, log_Normal, log_Warning, log_Error})
    logger.LogMessage(QString::number(static_cast<int>(level)), level);
  // log_Warning is 3 and log_Error 4, so a threshold lets its own level pass. The entries are
  // compared as they are, since a logger called directly adds no time stamp.
  EXPECT_EQ(logger.LogText, QStringList({"3", "4"}));

  TStringListLogger all(log_Debug);
  all.LogMessage("a", log_Debug);
  all.LogMessage("b\r\nc", log_Debug);
  // A message with a line break stays one entry; GetLogText then ends each entry with its own CR
  // LF, and gives an empty text for no entries.
  EXPECT_EQ(all.LogText.size(), 2);
  EXPECT_EQ(all.GetLogText(), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(TStringListLogger(log_Debug).GetLogText(), "");
}

TEST_F(LoggingTest, MessageBoxLogsTextAndResponse)
{
  struct Case {
    int result;
    const char* name;
  };
  // The seven named codes have a text of their own. Others, such as 0 or 8, are logged as Unknown
  // but still returned unchanged.
  for (const Case c : {Case{IDOK, "OK"}, Case{IDCANCEL, "Cancel"}, Case{IDABORT, "Abort"}, Case{IDRETRY, "Retry"},
                       Case{IDIGNORE, "Ignore"}, Case{IDYES, "Yes"}, Case{IDNO, "No"}, Case{0, "Unknown"},
                       Case{8, "Unknown"}, Case{10, "Unknown"}, Case{11, "Unknown"}}) {
    // The cases share one logger, so it is emptied for each to find its two lines at 0 and 1.
    DefaultLogger->LogText.clear();
    LogEnabled = true;
    QString shownText, shownCaption;
    // Differs from the 0 passed below, so a function that was not called cannot look as if it had
    // received the flags.
    int shownFlags = -1;
    bool inBoxWhileShown = false;
    SetMessageBoxFunc([&](QWidget*, const QString& text, const QString& caption, int flags) {
      shownText = text;
      shownCaption = caption;
      shownFlags = flags;
      // Sampled inside the callback, the one moment when the flag can be seen set from here.
      inBoxWhileShown = InMessageBox;
      return c.result;
    });
    EXPECT_EQ(LogMessageBox("x", "Error", 0), c.result);
    EXPECT_EQ(shownText, "x");
    EXPECT_EQ(shownCaption, "Error");
    EXPECT_EQ(shownFlags, 0);
    EXPECT_TRUE(inBoxWhileShown);
    EXPECT_FALSE(InMessageBox);
    ASSERT_EQ(DefaultLogger->LogText.size(), 2);
    EXPECT_EQ(MessageOf(DefaultLogger->LogText[0]), "MessageBox: x");
    EXPECT_EQ(MessageOf(DefaultLogger->LogText[1]), QStringLiteral("Response = ") + c.name);
  }
}

TEST_F(LoggingTest, MessageBoxThatThrowsClearsTheFlag)
{
  // The return type is spelled out because a lambda that just throws would be deduced as void.
  SetMessageBoxFunc(
      [](QWidget*, const QString&, const QString&, int) -> int { throw std::runtime_error("no screen"); });
  EXPECT_THROW(LogMessageBox("x", "Error", 0), std::runtime_error);
  EXPECT_FALSE(InMessageBox);
}

class ThrowingLogger : public TLogger {
public:
  using TLogger::TLogger;
  // Raised before the throw, so failed attempts count too.
  int Calls = 0;

protected:
  void DoLogMessage(const QString&) override
  {
    ++Calls;
    throw std::runtime_error("disk full");
  }
};

TEST_F(LoggingTest, ThrowingLoggerReleasesItsLockAndStopsTheMessage)
{
  auto thrower = std::make_unique<ThrowingLogger>(log_Debug);
  // The list takes ownership in Add; the raw pointers kept here and below stay valid as long as
  // the list lives.
  ThrowingLogger* raw = thrower.get();
  TLoggerList list;
  list.Add(std::move(thrower));
  auto after = std::make_unique<TStringListLogger>(log_Debug);
  TStringListLogger* afterRaw = after.get();
  list.Add(std::move(after));

  EXPECT_THROW(list.LogMessage("m", log_Debug), std::runtime_error);
  // The exception leaves the list's pass over its loggers, so one added after the thrower gets
  // nothing.
  EXPECT_TRUE(afterRaw->LogText.isEmpty());
  // A second call would deadlock if the first had left the lock held.
  EXPECT_THROW(list.LogMessage("m", log_Debug), std::runtime_error);
  EXPECT_EQ(raw->Calls, 2);
}

TEST(LogTimeStamp, HasTheFixedShape)
{
  EXPECT_TRUE(StampedLine.match(LogTimeStamp() + " m").hasMatch()) << LogTimeStamp().toStdString();
}

struct TStampCase {
  const char* Locale;
  const char* Stamp;
};

class LogTimeStampSeparators : public testing::TestWithParam<TStampCase> {};

// The locale's own separators, whatever else its patterns hold (blanks, AM/PM fields, direction marks).
TEST_P(LogTimeStampSeparators, AreTheLocalesOwn)
{
  // The one-digit hour, minute and second show the zero padding, and a day above 12 cannot be
  // mistaken for a month.
  const QDateTime at(QDate(2016, 12, 14), QTime(8, 3, 5, 123));
  EXPECT_EQ(LogTimeStamp(QLocale(QString::fromLatin1(GetParam().Locale)), at).toStdString(), GetParam().Stamp);
}

// Field order is day, month, year in each row, also for ko_KR; the separators alone differ. fi_FI
// is the row with a dot in the time as well.
INSTANTIATE_TEST_SUITE_P(Locales, LogTimeStampSeparators,
                         testing::Values(TStampCase{"en_GB", "14/12/2016 08:03:05.123"},
                                         TStampCase{"de_DE", "14.12.2016 08:03:05.123"},
                                         TStampCase{"ko_KR", "14.12.2016 08:03:05.123"},
                                         TStampCase{"ar_EG", "14/12/2016 08:03:05.123"},
                                         TStampCase{"fi_FI", "14.12.2016 08.03.05.123"}),
                         [](const auto& row) { return std::string(row.param.Locale); });

}  // namespace
