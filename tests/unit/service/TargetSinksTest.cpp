#include "service/TargetSinks.h"

#include "../monitor/ScriptedPing.h"
#include "history/RecordCsv.h"
#include "monitor/Monitor.h"
#include "service/AlertCommands.h"
#include "service/HostCounters.h"
#include "service/MonitorAlerts.h"
#include "service/MonitorCounters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// No second request comes during a test: the send tick is an hour.
constexpr uint32_t Hour = 3600000;

class TargetSinksTest : public testing::Test {
protected:
  TargetSinksTest()
      : Monitor([this] {
          auto ping = std::make_unique<TScriptedPing>(Script);
          Ping = ping.get();
          return ping;
        })
  {
  }

  TSinkRequest RecordingTo(const QString& name)
  {
    TSinkRequest request;
    request.Commands = &Commands;
    request.RecordFile = Dir.filePath(name);
    return request;
  }
  QStringList RecordLines(const QString& name) const
  {
    QFile file(Dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  void Start()
  {
    QString error;
    ASSERT_TRUE(Monitor.Start(QStringLiteral("h"), 64, Hour, error)) << error.toStdString();
  }

  QTemporaryDir Dir;
  TPingScript Script;
  TScriptedPing* Ping = nullptr;
  TAlertCommands Commands;
  TMonitor Monitor;
};

// The alerts hear of a request last: when a crossing is announced, the request that caused it is
// counted for the metrics and has its record line.
TEST_F(TargetSinksTest, ACrossingComesAfterItsRequestIsCountedAndWritten)
{
  uint64_t lostAtCrossing = 0;
  QStringList linesAtCrossing;
  TSinkRequest request = RecordingTo(QStringLiteral("record.csv"));
  TTargetSinks* sinks = nullptr;
  request.OnAlertCrossed = [&](const TAlertRule&, const TAlertCrossing&, const QString&) {
    lostAtCrossing = sinks->Counters().Lost;
    linesAtCrossing = RecordLines(QStringLiteral("record.csv"));
  };
  sinks = &TTargetSinks::Attach(Monitor, std::move(request));
  TAlertRule rule;
  rule.Name = QStringLiteral("lossy");
  rule.Metric = am_Loss;
  rule.Raise = 100;
  rule.TraceSeconds = 0;
  sinks->Alerts().SetRules({rule});
  Start();

  Ping->TimeOut(0);
  ASSERT_TRUE(sinks->Alerts().Alerts().at(0).Active());
  EXPECT_EQ(lostAtCrossing, 1u);
  ASSERT_EQ(linesAtCrossing.size(), 2);
  EXPECT_EQ(linesAtCrossing[0], RecordHeader);
  EXPECT_TRUE(linesAtCrossing[1].endsWith(QStringLiteral(",h,0,timeout,"))) << linesAtCrossing[1].toStdString();
  Monitor.Stop();
}

// A monitor has one set of sinks: attaching again hands back the first, and a request is counted
// and written once.
TEST_F(TargetSinksTest, AttachingTwiceKeepsTheFirstSinks)
{
  TTargetSinks& first = TTargetSinks::Attach(Monitor, RecordingTo(QStringLiteral("first.csv")));
  TTargetSinks& again = TTargetSinks::Attach(Monitor, RecordingTo(QStringLiteral("again.csv")));
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(TTargetSinks::Of(Monitor), &first);
  Start();
  Ping->Reply(0, 3);

  EXPECT_EQ(first.Counters().Requests, 1u);
  EXPECT_EQ(first.Counters().Replies, 1u);
  // The metrics read the same counters.
  EXPECT_EQ(SampleOf(QStringLiteral("h"), Monitor).Counters.Replies, 1u);
  EXPECT_EQ(RecordLines(QStringLiteral("first.csv")).size(), 2);
  EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("again.csv"))));
  Monitor.Stop();
}

}  // namespace
