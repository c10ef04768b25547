// The path window on a scripted path: the hop table's cells and what screen readers read of them,
// a router that limits its answers greyed with the reason, a route change listed, Start and Stop,
// a name that does not resolve, and the ways the window opens (the main window's menu, --path).
#include "../unit/path/ScriptedPathProber.h"
#include "FormTest.h"
#include "app/BoardForm.h"
#include "app/PathCommandLine.h"
#include "app/PathForm.h"
#include "app/PathGraphDelegate.h"
#include "app/PathModel.h"
#include "graph/Colors.h"
#include "graph/PingGraph.h"
#include "path/PathTarget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

// What tests reach of the path window.
class TPathFormProbe {
public:
  explicit TPathFormProbe(TPathForm& form) : Form(form) {}
  TPathForm& Form;
  QLineEdit* HostName() const { return Form.HostName; }
  QLineEdit* Size() const { return Form.Size; }
  QLineEdit* Interval() const { return Form.Interval; }
  QCheckBox* Names() const { return Form.Names; }
  QPushButton* Start() const { return Form.Start; }
  QPushButton* Stop() const { return Form.Stop; }
  QTableWidget* Changes() const { return Form.Changes; }
  QLabel* Status() const { return Form.Status; }
};

namespace {

// Hop 2's router answers from a second address from round SwitchRound on.
class TSwitchingProber : public TScriptedProber {
public:
  static constexpr uint64_t SwitchRound = 9;
  void Send(uint32_t number, uint8_t hopLimit) override
  {
    Routers[1] = (number >> 5) < SwitchRound ? QStringLiteral("10.0.2.1") : QStringLiteral("10.0.2.2");
    TScriptedProber::Send(number, hopLimit);
  }
};

// Every window's trace runs on a scripted path, with reverse names off: nothing leaves the test.
class PathFormTest : public TFormTest {
protected:
  void SetUp() override
  {
    TFormTest::SetUp();
    TPathForm::NamesByDefault = false;
    // The factory is static and holds this, so TearDown has to put Saved back before the fixture
    // goes. Each call replaces Prober and adds an "address/size" entry to Asked, from which tests
    // tell how many probers were made.
    TPathForm::ProberFactory = [this](const QHostAddress& address, uint16_t size, QString&) {
      auto prober = std::make_unique<TSwitchingProber>();
      prober->DelayMs = [](int hop) { return hop == 1 ? 2 : hop == 2 ? 5 : 12; };
      // Hop 1's router answers every other round only.
      prober->Lose = [](uint32_t number, int hop) { return hop == 1 && (number >> 5) % 2 == 1; };
      Prober = prober.get();
      Asked << address.toString() + u'/' + QString::number(size);
      return prober;
    };
  }
  void TearDown() override
  {
    // Traces are settled while the scripted factory is still in place, then the windows go, and
    // only after that does the saved factory return, so no window of the test can start a trace
    // with it.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<TPathForm*>(widget)) Settle(*window);
    if (Window) Settle(*Window);
    Window.reset();
    TPathForm::DeleteAll();
    TPathForm::ProberFactory = Saved;
    TPathForm::NamesByDefault = true;
    TFormTest::TearDown();
  }

  // Stops a window's trace and waits for the rounds in flight, whose answers the prober still
  // owes.
  static void Settle(TPathForm& window)
  {
    window.StopClick();
    // There is no target when the form was never started or its host was not found. A wait beyond
    // 5 s fails the test but lets the teardown go on.
    if (window.Target()) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return window.Target()->RoundsInFlight() == 0; }, 5000));
    }
  }
  // Runs rounds of a window's trace until `rounds` have settled, then stops it and lets the last
  // settle.
  static void RunRounds(TPathForm& window, uint64_t rounds)
  {
    ASSERT_NE(window.Target(), nullptr);
    // Waits for at least this many: rounds still in flight settle afterwards and count too, so a
    // test asking for 16 may end with more and has to take its figures from Prober->Sends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.Target()->Books().Rounds() >= rounds; }, 20000));
    Settle(window);
    window.Model().PresentFrame();
  }
  // Gives the first top-level window with that title, shown or hidden, or null; a test also uses
  // the null to prove that nothing was opened.
  static TPathForm* FindPathWindow(const QString& title)
  {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<TPathForm*>(widget); window && window->windowTitle() == title) return window;
    return nullptr;
  }

  TPathForm::TProberFactory Saved = TPathForm::ProberFactory;
  // Not owned: the prober handed out last, which belongs to the trace that asked for it, so it
  // must not be read once that window is gone.
  TScriptedProber* Prober = nullptr;
  QStringList Asked;
  std::unique_ptr<TPathForm> Window;
};

QString Percent(double value)
{
  return QStringLiteral("%1%").arg(value, 0, 'f', 1);
}

TEST_F(PathFormTest, HopTableShowsEveryHopAndWhyARouterIsGreyed)
{
  Window = std::make_unique<TPathForm>(QStringLiteral("10.0.9.9"), 64, 100);
  Window->StartClick();
  // Sixteen rounds put the switch at round 9 well inside the trace: rounds 0 to 8 see hop 2's
  // first address and at least seven more see the second.
  RunRounds(*Window, 16);
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("Echolant Path - 10.0.9.9"));
  EXPECT_EQ(Asked, QStringList{QStringLiteral("10.0.9.9/64")});

  // What each hop was sent and what the script lost, counted from the script's own record. The
  // first round, before the destination's hop is known, may also send beyond it.
  uint64_t sent[TPathTarget::MaxHops + 1] = {}, lost[TPathTarget::MaxHops + 1] = {}, fromFirst = 0;
  for (const TScriptedProber::TSend& s : Prober->Sends) {
    ++sent[s.HopLimit];
    if (s.HopLimit == 1 && (s.Number >> 5) % 2 == 1) ++lost[1];
    if (s.HopLimit == 2 && (s.Number >> 5) < TSwitchingProber::SwitchRound) ++fromFirst;
  }
  const QString shares = QStringLiteral("10.0.2.1 %1%, 10.0.2.2 %2%")
                             .arg(std::lround(100.0 * fromFirst / sent[2]))
                             .arg(std::lround(100.0 * (sent[2] - fromFirst) / sent[2]));
  struct TRow {
    QString Address, Lost, Rtt;
  };
  const TRow rows[] = {{QStringLiteral("10.0.1.1"), Percent(100.0 * lost[1] / sent[1]), QStringLiteral("2.0 ms")},
                       {shares, Percent(0), QStringLiteral("5.0 ms")},
                       {QStringLiteral("10.0.9.9"), Percent(0), QStringLiteral("12 ms")}};
  const TPathModel& model = Window->Model();
  // The first round may ask beyond hop 3, yet the rows must end at the destination.
  ASSERT_EQ(model.rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row + 1);
    const auto cell = [&](int column, int role = Qt::DisplayRole) { return model.index(row, column).data(role); };
    // The script delays a hop's answers by the same time in each round, so the four round-trip
    // columns agree and the two after them are 0.0 ms.
    const QStringList expected = {QString::number(row + 1),
                                  rows[row].Address,
                                  QString::number(sent[row + 1]),
                                  rows[row].Lost,
                                  rows[row].Rtt,
                                  rows[row].Rtt,
                                  rows[row].Rtt,
                                  rows[row].Rtt,
                                  QStringLiteral("0.0 ms"),
                                  QStringLiteral("0.0 ms")};
    for (int column = 0; column < expected.size(); ++column) {
      EXPECT_EQ(cell(column).toString(), expected[column])
          << model.headerData(column, Qt::Horizontal).toString().toStdString();
      EXPECT_EQ(cell(column, Qt::AccessibleTextRole).toString(), expected[column]);
    }
  }
  for (int column = 0; column < TPathModel::col_Count; ++column)
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::AccessibleTextRole),
              model.headerData(column, Qt::Horizontal, Qt::DisplayRole));
  EXPECT_EQ(model.index(2, TPathModel::col_Graph).data(Qt::AccessibleTextRole).toString(),
            QStringLiteral("newest round-trip time 12 ms"));

  // Hop 1 loses half its requests while the hops after it lose none: its router's own limit.
  const QString why = TPathModel::RateLimitedText();
  // The reason hangs on the Lost cell as a tooltip and on the Address cell as an accessible
  // description, so it reaches mouse users and screen readers alike.
  EXPECT_EQ(model.index(0, TPathModel::col_Lost).data(Qt::ToolTipRole).toString(), why);
  EXPECT_EQ(model.index(0, TPathModel::col_Address).data(Qt::AccessibleDescriptionRole).toString(), why);
  EXPECT_EQ(model.index(0, TPathModel::col_Lost).data(Qt::ForegroundRole).value<QBrush>().color(),
            QApplication::palette().color(QPalette::Disabled, QPalette::Text));
  // An invalid value leaves the view its defaults: the destination's Lost cell has no tooltip and
  // the normal text colour.
  EXPECT_FALSE(model.index(2, TPathModel::col_Lost).data(Qt::ToolTipRole).isValid());
  EXPECT_FALSE(model.index(2, TPathModel::col_Lost).data(Qt::ForegroundRole).isValid());
  // The path's loss is the destination's, not hop 1's.
  const TPathFormProbe probe(*Window);
  EXPECT_EQ(probe.Status()->text(), QStringLiteral("10.0.9.9: 3 hops, path loss 0.0% (stopped)"));

  // The timelines: a column per request, lost ones black, answers in the main graph's colours.
  const int height = TPathGraphDelegate::GraphHeight;
  const QImage first = TPathGraphDelegate::Picture(model.index(0, TPathModel::col_Graph), height);
  const QImage last = TPathGraphDelegate::Picture(model.index(2, TPathModel::col_Graph), height);
  const QRgb black = QColor(Qt::black).rgb();
  int gaps = 0;
  // The newest request is at the right edge, so with 16 sends the loop covers the last 16 columns.
  // Columns further left are black for want of a request and would be counted as losses.
  for (int x = TPathModel::GraphRequests - static_cast<int>(sent[1]); x < TPathModel::GraphRequests; ++x)
    gaps += first.pixel(x, height - 1) == black;
  EXPECT_EQ(gaps, static_cast<int>(lost[1]));
  EXPECT_EQ(last.pixel(TPathModel::GraphRequests - 1, height - 1), ColorToQColor(TPingGraph::GetRTTColor(12)).rgb());
  EXPECT_EQ(last.pixel(TPathModel::GraphRequests - 1 - static_cast<int>(sent[3]), height - 1), black);

  // Hop 2's answers moved to another address and stayed: one route change.
  QTableWidget* changes = probe.Changes();
  // Hop 1's missing answers must not count as a change, nor the second address more than once.
  ASSERT_EQ(changes->rowCount(), 1);
  EXPECT_EQ(changes->item(0, 1)->text(), QStringLiteral("2"));
  EXPECT_EQ(changes->item(0, 2)->text(), QStringLiteral("10.0.2.1"));
  EXPECT_EQ(changes->item(0, 3)->text(), QStringLiteral("10.0.2.2"));
}

TEST_F(PathFormTest, StartAndStopDriveTheTraceAndTheIntervalHasAFloor)
{
  Window = std::make_unique<TPathForm>(QStringLiteral("10.0.9.9"), 100, 1000);
  const TPathFormProbe probe(*Window);
  // Below the 100 ms floor on purpose: Start has to write the raised value back into the field as
  // well as use it.
  probe.Interval()->setText(QStringLiteral("20"));
  probe.Start()->click();
  ASSERT_NE(Window->Target(), nullptr);
  EXPECT_EQ(probe.Interval()->text(), QStringLiteral("100"));
  EXPECT_EQ(Window->Target()->Interval(), 100u);
  EXPECT_TRUE(Window->Target()->Running());
  EXPECT_FALSE(probe.Start()->isEnabled());
  EXPECT_TRUE(probe.Stop()->isEnabled());
  EXPECT_EQ(Asked, QStringList{QStringLiteral("10.0.9.9/100")});

  RunRounds(*Window, 2);
  EXPECT_TRUE(probe.Start()->isEnabled());
  EXPECT_FALSE(probe.Stop()->isEnabled());
  const size_t sends = Prober->Sends.size();
  // 300 ms is three intervals, long enough for a running trace to have sent again.
  QTest::qWait(300);
  EXPECT_EQ(Prober->Sends.size(), sends) << "a stopped trace sent";

  // Start again: the same trace goes on in the same books.
  const TPathTarget* target = Window->Target();
  // The old rounds stay in the books, so RunRounds gets this count plus 2; a plain 2 would be met
  // at once, without a new round.
  const uint64_t rounds = target->Books().Rounds();
  probe.Start()->click();
  EXPECT_EQ(Window->Target(), target);
  RunRounds(*Window, rounds + 2);
  // The target's address alone would be weak proof, as a new object may land on the same spot; the
  // single factory call backs it up.
  EXPECT_EQ(Asked.size(), 1);
}

TEST_F(PathFormTest, AHostThatCannotBeTracedIsSaidPlainly)
{
  Window = std::make_unique<TPathForm>();
  const TPathFormProbe probe(*Window);
  Window->StartClick();
  EXPECT_EQ(probe.Status()->text(), QStringLiteral("Type a host name or address to trace."));

  // A name the resolver refuses outright, so the test asks no server.
  probe.HostName()->setText(QStringLiteral("no..such"));
  Window->StartClick();
  EXPECT_FALSE(probe.Start()->isEnabled()) << "Start while the name is being looked up";
  EXPECT_TRUE(QTest::qWaitFor([&] { return probe.Start()->isEnabled(); }, 10000));
  EXPECT_TRUE(probe.Status()->text().startsWith(QStringLiteral("Cannot find the address of no..such: ")))
      << probe.Status()->text().toStdString();
  EXPECT_EQ(Window->Target(), nullptr);
  EXPECT_TRUE(Asked.isEmpty());
}

TEST_F(PathFormTest, MainWindowMenuOpensThePathOfItsHost)
{
  MakeForm();
  Probe().HostName()->setEditText(QStringLiteral("10.0.9.9"));
  // Values unlike the 64 and 1000 that --path falls back on, so finding 200 and 500 in the trace
  // shows that the main window's fields were handed over.
  Probe().Size()->setText(QStringLiteral("200"));
  Probe().Interval()->setText(QStringLiteral("500"));
  QAction* item = nullptr;
  for (QAction* action : Probe().File1()->actions())
    if (action->text() == QStringLiteral("Trace &Path")) item = action;
  ASSERT_NE(item, nullptr);
  item->trigger();
  TPathForm* window = FindPathWindow(QStringLiteral("Echolant Path - 10.0.9.9"));
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->Target(), nullptr);
  EXPECT_TRUE(window->Target()->Running());
  EXPECT_EQ(window->Target()->Interval(), 500u);
  EXPECT_EQ(Asked, QStringList{QStringLiteral("10.0.9.9/200")});
}

TEST_F(PathFormTest, BoardRowOpensItsPathByButtonAndContextMenu)
{
  TBoardForm board({QStringLiteral("10.0.9.9"), QStringLiteral("-s:100"), QStringLiteral("-i:300")},
                   [](QObject* parent) { return new TMonitor([] { return std::make_unique<TFakePing>(); }, parent); });
  auto* table = board.findChild<QTableView*>();
  ASSERT_NE(table, nullptr);
  QPushButton* path = nullptr;
  for (QPushButton* button : board.findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("&Path")) path = button;
  ASSERT_NE(path, nullptr);
  const QString title = QStringLiteral("Echolant Path - 10.0.9.9");

  // Without a selection the button says what it needs.
  path->click();
  EXPECT_EQ(FindPathWindow(title), nullptr);
  table->selectRow(0);
  path->click();
  TPathForm* window = FindPathWindow(title);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->Target(), nullptr);
  EXPECT_EQ(window->Target()->Interval(), 300u);
  // This window has to go, or the later FindPathWindow would find it and prove nothing about the
  // menu. It is settled first because its prober still owes answers.
  Settle(*window);
  delete window;

  // The row's context menu.
  emit table->customContextMenuRequested(table->visualRect(table->model()->index(0, 0)).center());
  QMenu* menu = board.findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(menu, nullptr);
  QAction* trace = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("Trace &Path")) trace = action;
  ASSERT_NE(trace, nullptr);
  trace->trigger();
  menu->close();
  ASSERT_NE(FindPathWindow(title), nullptr);
  // Two equal entries: the deleted window's trace was not reused, and both ways hand over the
  // row's size of 100.
  EXPECT_EQ(Asked, QStringList({QStringLiteral("10.0.9.9/100"), QStringLiteral("10.0.9.9/100")}));
}

// TakePathOption strips --path and its host from the list and leaves the switches, which
// ReadPathArguments then reads, so the two are tested in that order.
TEST(PathOption, TakesTheHostAndReadsTheSwitches)
{
  struct TCase {
    const char* Name;
    QStringList Arguments;
    bool Asked;
    QString Host;
    uint16_t Size;
    uint32_t IntervalMs;
    QStringList Rest;
  };
  // Size 64 and interval 1000 are the values without switches, and -i:20 is raised to 100. A
  // switch after --path is not taken for the host, so that case gives an empty one. Without --path
  // the host is the plain argument h, which stays in the list.
  const TCase cases[] = {
      {"host and switches",
       {"--path", "gw.example", "-i:250", "-s:100"},
       true,
       "gw.example",
       100,
       250,
       {"-i:250", "-s:100"}},
      {"equals form", {"--path=10.0.0.1"}, true, "10.0.0.1", 64, 1000, {}},
      {"interval floor", {"--path", "h", "-i:20"}, true, "h", 64, 100, {"-i:20"}},
      {"switch before host", {"-i:300", "--path", "h"}, true, "h", 64, 300, {"-i:300"}},
      {"no host", {"--path", "-i:300"}, true, "", 64, 300, {"-i:300"}},
      {"not asked", {"h", "-i:300"}, false, "h", 64, 300, {"h", "-i:300"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A copy, because TakePathOption changes the list and the cases are const.
    QStringList arguments = c.Arguments;
    QString host;
    EXPECT_EQ(TakePathOption(arguments, host), c.Asked);
    EXPECT_EQ(arguments, c.Rest);
    const TPathArguments read = ReadPathArguments(host, arguments);
    EXPECT_EQ(read.Host, c.Host);
    EXPECT_EQ(read.Size, c.Size);
    EXPECT_EQ(read.IntervalMs, c.IntervalMs);
  }
}

}  // namespace
