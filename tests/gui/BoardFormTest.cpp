// The board: rows as a table of their monitors' figures, the spread of their sends, the main
// window opened onto a row, the command line and the saved rows.
#include "../common/MonitorProbe.h"
#include "AlertTraceFixture.h"
#include "FakePing.h"
#include "PingFormProbe.h"
#include "app/AlertsForm.h"
#include "app/BoardForm.h"
#include "app/BoardModel.h"
#include "cmdline/BoardCommandLine.h"
#include "history/HistoryStore.h"
#include "monitor/SendTimer.h"
#include "service/AlertRule.h"
#include "service/MetricsText.h"
#include "settings/BoardRows.h"
#include "settings/MyReg.h"
#include "support/ClockNs.h"
#include "support/MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// What tests reach of the board window.
class TBoardFormProbe {
public:
  explicit TBoardFormProbe(TBoardForm& form) : Form(form) {}
  TBoardForm& Form;
  QLineEdit* HostName() const { return Form.HostName; }
  QLineEdit* Size() const { return Form.Size; }
  QLineEdit* Interval() const { return Form.Interval; }
  QTableView* Table() const { return Form.Table; }
  QLabel* Status() const { return Form.Status; }
  QPushButton* StartAll() const { return Form.StartAll; }
  int32_t AutoStart() const { return Form.FAutoStart; }
};

namespace {

TMonitor* FakeMonitor(QObject* parent)
{
  return new TMonitor([] { return std::make_unique<TFakePing>(); }, parent);
}

class BoardTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(StoreDir.isValid());
    qputenv("ELANT_REGISTRY_DIR", StoreDir.path().toUtf8());
    TFakePing::NextStart = TFakePing::sr_Succeed;
    SetMessageBoxFunc([this](QWidget*, const QString& text, const QString& caption, int) {
      Boxes << caption + u'|' + text;
      return IDOK;
    });
  }
  void TearDown() override
  {
    Form.reset();
    SetMessageBoxFunc(nullptr);
  }

  TBoardForm& MakeBoard(const QStringList& arguments = {})
  {
    Form = std::make_unique<TBoardForm>(arguments, FakeMonitor);
    return *Form;
  }
  TBoardModel& Model() { return Form->Model(); }
  TFakePing& Pinger(int row) { return static_cast<TFakePing&>(*Model().Monitor(row).Ping()); }
  QString Cell(int row, int column) { return Model().index(row, column).data().toString(); }
  // Waits for the frame that tells the views what changed.
  void WaitForFrame()
  {
    bool told = false;
    const auto connection = QObject::connect(&Model(), &QAbstractItemModel::dataChanged, [&] { told = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return told; }, 5000));
    QObject::disconnect(connection);
  }

  QTemporaryDir StoreDir;
  std::unique_ptr<TBoardForm> Form;
  QStringList Boxes;
};

TEST_F(BoardTest, RowsShowTheirOwnMonitorsFigures)
{
  MakeBoard({QStringLiteral("fast.example"), QStringLiteral("slow.example"), QStringLiteral("-i:100")});
  ASSERT_EQ(Model().RowCount(), 2);
  EXPECT_EQ(Form->windowTitle(), "Echolant Board");
  // First sends far ahead, so that only the ticks given here send.
  QString error;
  for (int row = 0; row < 2; ++row) ASSERT_TRUE(Model().StartRow(row, error, MonotonicNs() + 3'600'000'000'000));
  // Both first requests go out with the send tick; then a few more ticks.
  for (int row = 0; row < 2; ++row) {
    TSendTimer* timer = Model().Monitor(row).Timer();
    for (int k = 0; k < 4; ++k) emit timer->Timeout();
  }
  Pinger(0).Reply(0, 3);
  Pinger(0).Reply(1, 5);
  Pinger(0).Reply(3, 4);
  Pinger(1).Reply(0, 250);
  WaitForFrame();

  EXPECT_EQ(Cell(0, TBoardModel::col_Host), "fast.example");
  EXPECT_EQ(Cell(0, TBoardModel::col_Sent), "4");
  EXPECT_EQ(Cell(0, TBoardModel::col_LastRTT), "4.0 ms");  // tenths below 10 ms
  EXPECT_EQ(Cell(0, TBoardModel::col_TotalLoss), "25%");   // request 2 of 0..3 unanswered
  EXPECT_EQ(Cell(0, TBoardModel::col_State), "OK");
  // |5 - 3| / 16, then (|4 - 5| - 0.125) / 16 more.
  EXPECT_EQ(Cell(0, TBoardModel::col_Jitter), "0.2 ms");
  EXPECT_DOUBLE_EQ(Model().Monitor(0).Jitter(), 0.125 + (1 - 0.125) / 16);
  EXPECT_EQ(Cell(1, TBoardModel::col_LastRTT), "250 ms");
  EXPECT_EQ(Cell(1, TBoardModel::col_TotalLoss), "0%");
  EXPECT_EQ(Model().Monitor(1).History().ReceiveCount, 1);

  // A time-out settles a request as lost.
  Pinger(1).Fail(1, 11010);
  WaitForFrame();
  EXPECT_EQ(Cell(1, TBoardModel::col_State), "Lost");
  Model().StopRow(1);
  WaitForFrame();
  EXPECT_EQ(Cell(1, TBoardModel::col_State), "Stopped");

  // The metrics page counts each row's own requests, and a new run counts on.
  std::vector<THostSample> samples = Model().Samples();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].Host, "fast.example");
  EXPECT_EQ(samples[0].Counters.Requests, 4u);
  EXPECT_EQ(samples[0].Counters.Replies, 3u);
  EXPECT_EQ(samples[1].Counters.Replies, 1u);
  EXPECT_EQ(samples[1].Counters.Lost, 1u);
  ASSERT_TRUE(Model().StartRow(1, error, MonotonicNs() + 3'600'000'000'000));
  emit Model().Monitor(1).Timer()->Timeout();
  EXPECT_EQ(Model().Samples()[1].Counters.Requests, 5u);
}

// The history's notice stays on the status line: Start All (as the auto-start clicks it) and a
// later failing start add their report beside it, never over it.
TEST_F(BoardTest, HistoryNoticeOutlivesLaterStarts)
{
  MakeBoard({QStringLiteral("a.example"), QStringLiteral("-i:100")});
  THistoryStore* store = THistoryStore::Shared();
  ASSERT_NE(store, nullptr);
  const QString notice = QStringLiteral("The history file h.db cannot be opened; history is not being recorded.");
  emit store->Failed(notice);
  TBoardFormProbe probe(*Form);
  EXPECT_EQ(probe.Status()->text(), notice);
  probe.StartAll()->click();
  EXPECT_EQ(probe.Status()->text(), notice);
  Model().StopAll();
  TFakePing::NextStart = TFakePing::sr_Fail;
  probe.StartAll()->click();
  EXPECT_TRUE(probe.Status()->text().startsWith(notice + QStringLiteral(" — "))) << qPrintable(probe.Status()->text());
  EXPECT_GT(probe.Status()->text().size(), notice.size() + 3);
}

TEST_F(BoardTest, NoReplyNoteFollowsTheWindowsRule)
{
  MakeBoard({QStringLiteral("quiet.example"), QStringLiteral("-i:60000")});
  QString error;
  ASSERT_TRUE(Model().StartRow(0, error, MonotonicNs() + 3'600'000'000'000));
  TMonitor& monitor = Model().Monitor(0);
  emit monitor.Timer()->Timeout();
  // Ten intervals of a minute each.
  TMonitorProbe(monitor).History().LastPacketReceived -= 601 / SecsPerDay;
  emit monitor.Timer()->Timeout();
  WaitForFrame();
  EXPECT_EQ(Cell(0, TBoardModel::col_State),
            "No reply since " + DateTimeToQt(monitor.LastReplyTime()).toString("HH:mm:ss"));
}

// Rows of one interval started together go out evenly spread over it; a row added later takes
// the middle of the widest gap.
TEST_F(BoardTest, SendsAreSpreadOverTheInterval)
{
  MakeBoard({"a.example", "b.example", "c.example", "d.example", "-i:200"});
  QString error;
  ASSERT_TRUE(Model().StartAll(error));
  const int64_t intervalNs = 200'000'000;
  const int64_t first = Model().Monitor(0).Timer()->NextDeadlineNs();
  for (int row = 0; row < 4; ++row)
    EXPECT_EQ(Model().Monitor(row).Timer()->NextDeadlineNs() - first, row * intervalNs / 4) << row;

  Model().StopRow(1);  // a gap of half the interval between rows 0 and 2
  const int added = Model().AddRow({"e.example", 64, 200});
  ASSERT_TRUE(Model().StartRow(added, error));
  const int64_t phase = (Model().Monitor(added).Timer()->NextDeadlineNs() - first) % intervalNs;
  EXPECT_EQ(phase, intervalNs / 4);
}

TEST_F(BoardTest, DoubleClickOpensAWindowOntoTheSameRun)
{
  MakeBoard({QStringLiteral("shared.example"), QStringLiteral("-i:60000")});
  QString error;
  ASSERT_TRUE(Model().StartRow(0, error, MonotonicNs() + 3'600'000'000'000));
  TMonitor& monitor = Model().Monitor(0);
  emit monitor.Timer()->Timeout();
  emit monitor.Timer()->Timeout();
  Pinger(0).Reply(1, 42);

  TPingForm* window = Model().OpenWindow(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(&window->Monitor(), &monitor);
  TPingFormProbe probe(*window);
  probe.PresentFrame();
  EXPECT_EQ(probe.LastPacketLabel()->text(), "1 (42ms)");
  EXPECT_TRUE(probe.Connected());
  EXPECT_FALSE(probe.Start()->isEnabled());

  // A reply reaches the board and the window alike: one run, two views.
  Pinger(0).Reply(0, 40);
  probe.PresentFrame();
  WaitForFrame();
  EXPECT_EQ(probe.LastPacketLabel()->text(), "0 (40ms)");
  EXPECT_EQ(Cell(0, TBoardModel::col_LastRTT), "40 ms");
  EXPECT_EQ(Model().OpenWindow(0), window);

  // Closing the window leaves the row running; removing the row closes its window.
  window->close();
  EXPECT_TRUE(monitor.Running());
  TPingForm* again = Model().OpenWindow(0);
  QPointer<TPingForm> watched(again);
  Model().RemoveRow(0);
  EXPECT_TRUE(watched.isNull());
}

TEST_F(BoardTest, WithoutHostsTheSavedRowsOpenAndChangesAreSaved)
{
  SaveBoardRows({{"gw.example", 64, 1000}, {"dns.example", 100, 500}});
  MakeBoard();
  ASSERT_EQ(Model().RowCount(), 2);
  EXPECT_EQ(Model().Row(1), (TBoardRow{"dns.example", 100, 500}));

  TBoardFormProbe probe(*Form);
  probe.HostName()->setText("far.example");
  probe.Size()->setText("200");
  probe.Interval()->setText("50");
  emit probe.HostName()->returnPressed();
  ASSERT_EQ(Model().RowCount(), 3);
  EXPECT_EQ(LoadBoardRows().back(), (TBoardRow{"far.example", 200, 50}));

  probe.Table()->selectRow(0);
  QTest::keyClick(probe.Table(), Qt::Key_Delete);
  const std::vector<TBoardRow> saved = LoadBoardRows();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].HostName, "dns.example");
}

TEST_F(BoardTest, CommandLineRowsAreThisRunsAlone)
{
  SaveBoardRows({{"saved.example", 64, 1000}});
  MakeBoard({QStringLiteral("given.example")});
  ASSERT_EQ(Model().RowCount(), 1);
  EXPECT_EQ(TBoardFormProbe(*Form).AutoStart(), 1);
  Model().RemoveRow(0);
  EXPECT_EQ(LoadBoardRows().size(), 1u);
}

// A rule of the user's, judged for each row as the service judges it: one notice per crossing.
TEST_F(BoardTest, AlertRulesAreJudgedPerRow)
{
  const QString rule = QStringLiteral("Software\\Hollin\\Elant\\Alerts\\lossy");
  WriteRegString(HKEY_CURRENT_USER, rule, "Host", "");
  WriteRegString(HKEY_CURRENT_USER, rule, "Metric", "loss");
  WriteRegInteger(HKEY_CURRENT_USER, rule, "Window", 2);
  WriteRegString(HKEY_CURRENT_USER, rule, "Raise", "50");
  WriteRegString(HKEY_CURRENT_USER, rule, "Clear", "0");
  MakeBoard({QStringLiteral("lossy.example"), QStringLiteral("-i:60000")});
  QStringList notices;
  Model().OnAlertNotice = [&](const QString& summary, const QString&) { notices << summary; };
  QString error;
  ASSERT_TRUE(Model().StartRow(0, error, MonotonicNs() + 3'600'000'000'000));
  for (int k = 0; k < 4; ++k) emit Model().Monitor(0).Timer()->Timeout();
  // The metrics page (--metrics with the board) serves the rule's state as the row's alerts hold it.
  const auto active = [&] {
    const QByteArray page = RenderMetrics(Model().Samples(), ef_Prometheus);
    const QByteArray sample = "elant_alert_active{host=\"lossy.example\",address=\"\",rule=\"lossy\"} ";
    const qsizetype at = page.indexOf(sample);
    return at < 0 ? QByteArray("none") : page.mid(at + sample.size(), 1);
  };
  EXPECT_EQ(active(), "0");
  Pinger(0).Fail(0, 11010);
  Pinger(0).Fail(1, 11010);  // two of two lost: raised
  EXPECT_EQ(active(), "1");
  Pinger(0).Reply(2, 5);  // one of two: between the levels, nothing
  Pinger(0).Reply(3, 5);  // none of two: cleared
  EXPECT_EQ(active(), "0");
  EXPECT_EQ(notices, QStringList({"lossy.example: loss alert raised", "lossy.example: loss alert cleared"}));
}

// A raised rule traces the row's path for its TraceSeconds as the service does: the notice says
// where the trace is kept, and the history keeps it with the alert.
TEST_F(BoardTest, ARaisedAlertTracesTheRowsPath)
{
  const TAlertTraceFixture fixture(1);
  MakeBoard({QStringLiteral("traced.example"), QStringLiteral("-i:60000")});
  QStringList bodies;
  Model().OnAlertNotice = [&](const QString&, const QString& body) { bodies << body; };
  TAlertTraces& traces = TAlertTraceFixture::TracesOf(Model());
  const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-1);
  QString error;
  ASSERT_TRUE(Model().StartRow(0, error, MonotonicNs() + 3'600'000'000'000));
  Pinger(0).Fail(0, 11010);

  ASSERT_EQ(bodies.size(), 1);
  EXPECT_TRUE(bodies[0].contains(QStringLiteral(" Path trace: elant-history path traced.example --since ")))
      << bodies[0].toStdString();
  EXPECT_EQ(fixture.Asked, QStringList{QStringLiteral("127.0.0.1/64")});
  TAlertTraceFixture::WaitForTheEnd(traces, QStringLiteral("traced.example"));
  const QString alert = TAlertTraceFixture::StoredAlertOf(QStringLiteral("traced.example"));
  ASSERT_TRUE(alert.startsWith(QStringLiteral("rule=lost metric=loss raised="))) << alert.toStdString();
  EXPECT_GE(QDateTime::fromString(alert.section(u'=', 3), Qt::ISODateWithMs), began) << alert.toStdString();
}

TEST_F(BoardTest, AlertsDialogWritesTheRulesAndNamesThoseThatCannotBeUsed)
{
  TAlertsForm form;
  QTableWidget* table = form.Table();
  const QStringList good{"slow", "gw.example", "rtt", "30", "200", "100", "notify-send slow"};
  const QStringList bad{"flappy", "", "loss", "10", "5", "5", ""};  // Clear not below Raise
  for (const QStringList& values : {good, bad}) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < TAlertsForm::ac_Count; ++column)
      table->setItem(row, column, new QTableWidgetItem(values[column]));
  }
  QString error;
  QStringList problems;
  ASSERT_TRUE(form.Save(error, problems)) << error.toStdString();
  ASSERT_EQ(problems.size(), 1);
  EXPECT_TRUE(problems[0].contains("flappy")) << problems[0].toStdString();
  std::vector<QString> unusable;
  const std::vector<TAlertRule> rules = LoadAlertRules(unusable);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].Name, "slow");
  EXPECT_EQ(rules[0].Host, "gw.example");
  EXPECT_EQ(rules[0].Metric, am_Rtt);
  EXPECT_EQ(rules[0].Window, 30);
  EXPECT_EQ(rules[0].Raise, 200);
  EXPECT_EQ(rules[0].Command, "notify-send slow");
  // Opened again, both rules are there to be mended.
  EXPECT_EQ(TAlertsForm().Table()->rowCount(), 2);
}

struct TArgumentsCase {
  const char* Name;
  QStringList Arguments;
  std::vector<TBoardRow> Rows;
  int32_t AutoStart;
};

class BoardArguments : public testing::TestWithParam<TArgumentsCase> {};

TEST_P(BoardArguments, MakeRows)
{
  const TBoardArguments read = ReadBoardArguments(GetParam().Arguments);
  EXPECT_EQ(read.Rows, GetParam().Rows);
  EXPECT_EQ(read.AutoStart, GetParam().AutoStart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardArguments,
    testing::Values(
        TArgumentsCase{"None", {}, {}, 0},
        TArgumentsCase{"HostsWithSwitchesAfter",
                       {"a.example", "b.example", "-s:100", "/I:250"},
                       {{"a.example", 100, 250}, {"b.example", 100, 250}},
                       1},
        TArgumentsCase{"HostSwitchAndDelay", {"-h:c.example", "-a:5"}, {{"c.example", 64, 1000}}, 5},
        TArgumentsCase{"BadNumbersReadAsDefaults", {"d.example", "-s:x", "-i:"}, {{"d.example", 64, 1000}}, 1},
        TArgumentsCase{"MissingProfileAddsNothing", {"e.example", "-p:nowhere"}, {{"e.example", 64, 1000}}, 0}),
    [](const testing::TestParamInfo<TArgumentsCase>& param) { return std::string(param.param.Name); });

TEST(BoardOption, IsTakenOut)
{
  QStringList arguments{"--board", "a.example"};
  EXPECT_TRUE(TakeBoardOption(arguments));
  EXPECT_EQ(arguments, QStringList{"a.example"});
  EXPECT_FALSE(TakeBoardOption(arguments));
}

}  // namespace
