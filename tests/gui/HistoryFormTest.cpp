// The history window on a history of its own (offscreen): its figures and outages are the ones
// elant-history prints for the same file and span, zooming (by a drag, an outage, Backspace) moves
// the figures with the part shown, the exports hold that part, and the graph draws the median
// in the main graph's colours with losses shaded. It reads the history away from the main thread.
// The main window and the board open it from their File menus.
#include "FakePing.h"
#include "HistoryTool.h"
#include "PingFormProbe.h"
#include "app/BoardForm.h"
#include "app/HistoryForm.h"
#include "app/HistoryFormGraph.h"
#include "app/PingForm.h"
#include "graph/PingGraph.h"
#include "history/HistoryDb.h"
#include "history/HistoryImport.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "history/RecordCsv.h"
#include "support/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Yesterday at 08:00 UTC: a run at 1 s of 300 requests, RTTs rising 10..39 ms in steps, with an
// outage of 15 lost requests from 100 and one of 12 from 200, and a few single losses.
const QDateTime Start(QDate::currentDate().addDays(-1), QTime(8, 0), QTimeZone::utc());

QByteArray Recording()
{
  QByteArray csv = QByteArray(RecordHeader) + '\n';
  for (int n = 0; n < 300; ++n) {
    const bool lost = (n >= 100 && n < 115) || (n >= 200 && n < 212) || n % 37 == 5;
    csv += IsoUtcText(DateTimeFromQt(Start.addMSecs(n * 1000 + n % 3).toUTC())).toUtf8() + ",lab," +
           QByteArray::number(n) + (lost ? QByteArray(",timeout,") : ",reply," + QByteArray::number(10 + n % 30)) +
           '\n';
  }
  return csv;
}

// Waits until the window shows the outcome of its last read.
bool ReadShown(const THistoryForm& form)
{
  return QTest::qWaitFor([&] { return !form.Reading(); }, 20000);
}

class HistoryFormTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    qputenv("ELANT_REGISTRY_DIR", FDir.filePath(QStringLiteral("registry")).toUtf8());
    qputenv("ELANT_HISTORY_DB", DbPath().toUtf8());
    QFile csv(FDir.filePath(QStringLiteral("rec.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write(Recording());
    csv.close();
    THistoryDb db(DbPath(), THistoryDb::om_Create);
    ASSERT_EQ(ImportCsv(db, csv.fileName()).Added, 300);
  }
  QString DbPath() const { return FDir.filePath(QStringLiteral("history.db")); }

  // What elant-history prints for the arguments.
  QStringList Tool(const QStringList& args)
  {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    EXPECT_EQ(RunHistoryTool(args, outStream, errStream), 0) << qPrintable(err);
    outStream.flush();
    return out.split(u'\n', Qt::SkipEmptyParts);
  }
  // The tool's figures of a span, values only.
  QStringList ToolFigures(int64_t since, int64_t until)
  {
    QStringList values;
    for (const QString& line :
         Tool({"stats", "lab", "--since", IsoUtcTextFromMs(since), "--until", IsoUtcTextFromMs(until)}))
      values << line.section(u'=', 1);
    return values;
  }

  QTemporaryDir FDir;
};

TEST_F(HistoryFormTest, FiguresAndOutagesEqualTheTools)
{
  THistoryForm form(DbPath());
  form.resize(900, 500);
  form.show();
  form.SelectHost(QStringLiteral("lab"));
  const int64_t since = Start.toMSecsSinceEpoch() - 60000, until = Start.toMSecsSinceEpoch() + 400000;
  form.ShowFromTo(since, until);
  ASSERT_TRUE(ReadShown(form));
  ASSERT_EQ(form.View(), std::make_pair(since, until));
  EXPECT_EQ(form.Figures(), ToolFigures(since, until));
  EXPECT_EQ(form.Figures().value(0), QStringLiteral("300"));
  const QStringList outages = Tool(
      {"outages", "lab", "--since", IsoUtcTextFromMs(since), "--until", IsoUtcTextFromMs(until)});
  ASSERT_EQ(outages.size(), 2);
  EXPECT_EQ(form.OutageRows(), outages);

  // A drag across part of the graph: the figures are the tool's for that part.
  QWidget* graph = form.findChild<THistoryGraphView*>();
  ASSERT_NE(graph, nullptr);
  const int y = graph->height() / 2;
  QTest::mousePress(graph, Qt::LeftButton, {}, QPoint(THistoryGraphView::ScaleMargin + 100, y));
  QTest::mouseMove(graph, QPoint(THistoryGraphView::ScaleMargin + 300, y));
  QTest::mouseRelease(graph, Qt::LeftButton, {}, QPoint(THistoryGraphView::ScaleMargin + 300, y));
  const auto [zoomSince, zoomUntil] = form.View();
  EXPECT_GT(zoomSince, since);
  EXPECT_LT(zoomUntil, until);
  EXPECT_EQ(form.Figures(), ToolFigures(zoomSince, zoomUntil));
  EXPECT_NE(form.Figures(), ToolFigures(since, until));

  // Backspace goes back to the whole range.
  form.activateWindow();
  QTest::keyClick(&form, Qt::Key_Backspace);
  EXPECT_EQ(form.View(), std::make_pair(since, until));
  EXPECT_EQ(form.Figures(), ToolFigures(since, until));

  // Selecting the second outage zooms to it, its edges in view.
  auto* list = form.findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  list->setCurrentItem(list->topLevelItem(1));
  const auto [outSince, outUntil] = form.View();
  const int64_t outageStart = Start.toMSecsSinceEpoch() + 200000 + 200 % 3;
  EXPECT_LT(outSince, outageStart);
  EXPECT_GT(outUntil, outageStart + 12000);
  EXPECT_LT(outUntil - outSince, 60000);
  EXPECT_EQ(form.Figures(), ToolFigures(outSince, outUntil));
}

// The host's path traced over the same 300 s: four hops, the last two losing through the first
// outage (from 100 s), hop 2 through a router that answers every other request only. The window
// shows the hop table of the part shown, as elant-history path works it out, and for the outage,
// the hop where the loss began.
TEST_F(HistoryFormTest, HopsOfThePartShownAndWhereAnOutagesLossBegan)
{
  {
    THistoryWriter writer(DbPath(), 36500);
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    writer.AddPathRun({key, QStringLiteral("lab"), QStringLiteral("10.0.9.9"), 1000, 0, {}});
    for (int n = 0; n < 300; ++n) {
      const bool out = n >= 100 && n < 115;
      const auto hop = [&](int h, bool lost) {
        return lost ? TPathHopResult{TPathFate::pf_TimedOut, -1, {}}
                    : TPathHopResult{h == 4 ? TPathFate::pf_Reply : TPathFate::pf_TimeExceeded, 1000 * h,
                                     QStringLiteral("10.0.%1.1").arg(h)};
      };
      writer.AddPathRound(
          {key, Start.toMSecsSinceEpoch() + n * 1000, {hop(1, false), hop(2, n % 2 == 1), hop(3, out), hop(4, out)}});
    }
    writer.Flush();
    ASSERT_FALSE(writer.Failed());
  }
  THistoryForm form(DbPath());
  form.resize(900, 600);
  form.show();
  form.SelectHost(QStringLiteral("lab"));
  const int64_t since = Start.toMSecsSinceEpoch(), until = Start.toMSecsSinceEpoch() + 300000;
  form.ShowFromTo(since, until);
  ASSERT_TRUE(ReadShown(form));
  const QStringList rows = form.HopRows();
  ASSERT_EQ(rows.size(), 4) << qPrintable(form.PathNoteText());
  // The same hops as the tool's table, cell by cell.
  const QStringList table = Tool(
      {"path", "lab", "--since", IsoUtcTextFromMs(since), "--until", IsoUtcTextFromMs(until), "--table"});
  ASSERT_EQ(table.size(), 5);
  for (int h = 0; h < 4; ++h) {
    QStringList cells = rows[h].split(u'\t');
    cells.removeAll(QString());
    EXPECT_EQ(cells.join(u' ').remove(u' '), table[h + 1].simplified().remove(u' ')) << h;
  }
  EXPECT_TRUE(rows[1].endsWith(QStringLiteral("\tyes")));  // hop 2: its router's limit, not path loss
  EXPECT_TRUE(form.PathNoteText().startsWith(QStringLiteral("Path: 300 rounds, 4 hops, path loss 5.0 %")))
      << qPrintable(form.PathNoteText());

  // The first outage: the loss began at hop 3.
  auto* list = form.findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_TRUE(form.PathNoteText().endsWith(QStringLiteral("the loss began at hop 3 (10.0.3.1).")))
      << qPrintable(form.PathNoteText());
  // The second outage of the pings has no loss on the path.
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_TRUE(form.PathNoteText().endsWith(QStringLiteral("no loss on the traced path in this outage.")))
      << qPrintable(form.PathNoteText());
}

TEST_F(HistoryFormTest, ExportsHoldThePartShown)
{
  THistoryForm form(DbPath());
  form.resize(900, 500);
  form.SelectHost(QStringLiteral("lab"));
  const int64_t since = Start.toMSecsSinceEpoch() + 50000, until = Start.toMSecsSinceEpoch() + 150000;
  form.ShowFromTo(since, until);
  ASSERT_TRUE(ReadShown(form));
  QString target;
  THistoryForm::ChooseExportFile = [&](QWidget*, const QString&) { return target; };

  target = FDir.filePath(QStringLiteral("part.csv"));
  form.ExportCsv();
  const QString tool = FDir.filePath(QStringLiteral("tool.csv"));
  Tool({"export", "lab", "--since", IsoUtcTextFromMs(since), "--until", IsoUtcTextFromMs(until), "-o", tool});
  QFile shown(target), printed(tool);
  ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
  ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
  const QByteArray csv = shown.readAll();
  EXPECT_EQ(csv, printed.readAll());
  EXPECT_EQ(csv.count('\n'), 101);

  target = FDir.filePath(QStringLiteral("graph.png"));
  form.ExportPng();
  QImage picture(target);
  ASSERT_FALSE(picture.isNull()) << qPrintable(form.StatusText());
  EXPECT_EQ(picture.size(), form.findChild<THistoryGraphView*>()->size());
}

// The main thread reads every running ping's replies, so the window reads the history on another:
// while another program holds the file, the read waits for it (up to the 5 s busy time) and the
// main thread goes on. Here the main thread itself lets the file go, which a read on the main
// thread would wait for in vain.
TEST_F(HistoryFormTest, ReadsAwayFromTheMainThread)
{
  THistoryForm form(DbPath());
  form.SelectHost(QStringLiteral("lab"));
  ASSERT_TRUE(ReadShown(form));
  auto holder = std::make_unique<THistoryDb>(DbPath(), THistoryDb::om_Existing);
  holder->Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;");
  const int64_t since = Start.toMSecsSinceEpoch() - 60000, until = Start.toMSecsSinceEpoch() + 400000;
  QTimer::singleShot(50, [&holder] { holder.reset(); });
  form.ShowFromTo(since, until);
  EXPECT_TRUE(form.Reading());
  ASSERT_TRUE(ReadShown(form));
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(form.StatusText(), QString());
  EXPECT_EQ(form.Figures(), ToolFigures(since, until));
  EXPECT_EQ(form.OutageRows().size(), 2);
}

// A steady 10 ms, then nothing but losses: the median's colour is the main graph's for 10 ms and
// the lost columns are shaded.
TEST(HistoryGraph, MedianColourAndLostShade)
{
  std::vector<THistorySample> samples;
  const int64_t t0 = 1'800'000'000'000;
  for (uint32_t i = 0; i < 200; ++i) samples.push_back({t0 + i * 1000, i < 100 ? 10000 : -1, i, 0});
  const QImage image = RenderHistoryGraph(samples, t0, t0 + 200000, QSize(THistoryGraphView::ScaleMargin + 200, 120));
  const QColor tenMs = ColorToQColor(TPingGraph::GetRTTColor(10));
  const int replyColumn = THistoryGraphView::ScaleMargin + 50, lostColumn = THistoryGraphView::ScaleMargin + 150;
  bool medianSeen = false;
  for (int y = 0; y < image.height(); ++y) medianSeen = medianSeen || image.pixelColor(replyColumn, y) == tenMs;
  EXPECT_TRUE(medianSeen);
  const QColor shade = image.pixelColor(lostColumn, image.height() / 2);
  EXPECT_GT(shade.red(), 100);
  EXPECT_EQ(shade.green(), 0);
  EXPECT_EQ(image.pixelColor(replyColumn, image.height() / 2 + 30), QColor(Qt::black));
}

QAction* MenuAction(QMainWindow& window, const QString& text)
{
  for (QAction* menu : window.menuBar()->actions())
    if (menu->menu())
      for (QAction* action : menu->menu()->actions())
        if (action->text() == text) return action;
  return nullptr;
}

int HistoryWindows()
{
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<THistoryForm*>(widget) && widget->isVisible()) ++count;
  return count;
}

TEST_F(HistoryFormTest, MainWindowAndBoardOpenIt)
{
  SetMessageBoxFunc([](QWidget*, const QString&, const QString&, int) { return IDOK; });
  {
    TPingForm main({}, [] { return std::make_unique<TFakePing>(); });
    QAction* history = MenuAction(main, QStringLiteral("&History…"));
    ASSERT_NE(history, nullptr);
    history->trigger();
    EXPECT_EQ(HistoryWindows(), 1);
    history->trigger();  // raised again, not a second one
    EXPECT_EQ(HistoryWindows(), 1);
  }
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<THistoryForm*>(widget)) widget->close();
  QTest::qWait(10);
  {
    // The main window's own run goes into the history, each request as its pinger sent it.
    TPingForm main({}, [] { return std::make_unique<TFakePing>(); });
    TPingFormProbe probe(main);
    probe.HostName()->setEditText(QStringLiteral("watched.test"));
    probe.StartClick();
    auto& pinger = dynamic_cast<TFakePing&>(*probe.Monitor().Ping());
    pinger.Reply(0, 7);
    probe.Monitor().Stop();
    THistoryStore::Shared()->Writer().Flush();
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    const THistoryRange range = LoadRange(db, QStringLiteral("watched.test"), INT64_MIN, INT64_MAX);
    ASSERT_EQ(range.Samples.size(), 1u);
    EXPECT_EQ(range.Samples[0].Rtt, 7000);
  }
  {
    TBoardForm board;
    ASSERT_NE(MenuAction(board, QStringLiteral("E&xit")), nullptr);
    QAction* history = MenuAction(board, QStringLiteral("&History…"));
    ASSERT_NE(history, nullptr);
    history->trigger();
    EXPECT_EQ(HistoryWindows(), 1);
  }
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<THistoryForm*>(widget)) widget->close();
  SetMessageBoxFunc(nullptr);
}

}  // namespace
