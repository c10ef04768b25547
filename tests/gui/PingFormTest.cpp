#include "AlertTraceFixture.h"
#include "FormTest.h"
#include "app/PaintBox.h"
#include "graph/PaintCanvas.h"
#include "service/MonitorCounters.h"
#include "settings/HostListText.h"
#include "settings/MyReg.h"
#include "settings/WinReg.h"
#include "support/MessageBox.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PingFormTest : public TFormTest {
protected:
  QString StoredHosts() { return ReadRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("RecentHosts")); }
  QStringList Items()
  {
    QStringList items;
    QComboBox* box = Probe().HostName();
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
};

TEST_F(PingFormTest, FirstStartShowsTheDesignedWindow)
{
  const TPingFormProbe f = MakeForm();
  EXPECT_EQ(f.Form.windowTitle(), "Echolant");
  EXPECT_EQ(f.HostName()->count(), 0);
  EXPECT_EQ(f.HostName()->currentText(), "");
  EXPECT_EQ(f.Size()->text(), "64");
  EXPECT_EQ(f.Interval()->text(), "1000");
  EXPECT_TRUE(f.Start()->isEnabled());
  EXPECT_FALSE(f.Stop()->isEnabled());
  EXPECT_FALSE(f.Timer1()->Enabled());
  EXPECT_FALSE(f.Timer2()->isActive());
  EXPECT_EQ(f.Form.pos(), QPoint(1248, 205));
  EXPECT_EQ(f.Form.centralWidget()->size(), QSize(409, 263));
  EXPECT_EQ(f.PaintBox1()->geometry(), QRect(39, 204, 360, 50));
  EXPECT_EQ(f.HostName()->geometry(), QRect(48, 8, 217, 24));
  EXPECT_EQ(f.Start()->geometry(), QRect(272, 8, 49, 25));
  EXPECT_EQ(f.Stop()->geometry(), QRect(328, 8, 49, 25));
  EXPECT_EQ(f.Size()->geometry(), QRect(48, 36, 49, 24));
  EXPECT_EQ(f.Interval()->geometry(), QRect(216, 36, 57, 24));
  EXPECT_EQ(f.TopScaleLabel()->text(), "1000 -");
  EXPECT_EQ(f.MidScaleLabel()->text(), "100 -");
  EXPECT_EQ(f.BottomScaleLabel()->text(), "10 -");
  EXPECT_EQ(f.File1()->title(), "&File");
  EXPECT_EQ(f.ExitButton()->text(), "E&xit");
  EXPECT_EQ(f.Help()->title(), "&Help");
  EXPECT_EQ(f.About()->text(), "&About");
  EXPECT_FALSE(f.Form.windowFlags() & Qt::WindowMaximizeButtonHint);

  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  EXPECT_EQ(f.Form.size(), f.Form.minimumSize());
  EXPECT_EQ(f.Form.size(), f.Form.maximumSize());  // cannot be resized
  // Before any run the graph is black below row 0, and row 0 keeps the face colour.
  EXPECT_EQ(f.Canvas().Pixel(10, 1), clBlack);
  EXPECT_EQ(f.Canvas().Pixel(359, 49), clBlack);
  EXPECT_NE(f.Canvas().Pixel(10, 0), clBlack);

  // Tab order: host, Start, Stop (skipped while disabled), size, interval.
  EXPECT_EQ(f.HostName()->nextInFocusChain()->nextInFocusChain(), f.Start());
}

TEST_F(PingFormTest, StartNormalisesSizeAndIntervalAndRuns)
{
  const TPingFormProbe f = MakeForm();
  f.Size()->setText("-1");
  f.Interval()->setText("10");
  StartWith("127.0.0.1");
  EXPECT_EQ(f.Form.windowTitle(), "Echolant: 127.0.0.1");
  EXPECT_EQ(f.Size()->text(), "8196");
  EXPECT_EQ(f.PingSize(), 8196);
  EXPECT_EQ(f.Interval()->text(), "50");
  EXPECT_EQ(f.Timer1()->Interval(), 50u);
  EXPECT_EQ(f.NoReplyThreshold(), 10);
  EXPECT_EQ(Pinger().PingSize(), 8196);
  EXPECT_EQ(Pinger().HostName, "127.0.0.1");
  EXPECT_TRUE(f.Connected());
  EXPECT_FALSE(f.Start()->isEnabled());
  EXPECT_TRUE(f.Stop()->isEnabled());
  EXPECT_FALSE(f.Size()->isEnabled());
  EXPECT_FALSE(f.Interval()->isEnabled());
  EXPECT_TRUE(f.Timer1()->Enabled());
  f.PresentFrame();
  EXPECT_EQ(f.LastSentLabel()->text(), "0");
  EXPECT_EQ(Pinger().PingDataList().Count(), 1);
  // The run-start marker: slot 179 blue from row 1 to 49, slot 180 black.
  for (int row : {1, 25, 49}) {
    EXPECT_EQ(f.Canvas().Pixel(356, row), clBlue);
    EXPECT_EQ(f.Canvas().Pixel(357, row), clBlue);
    EXPECT_EQ(f.Canvas().Pixel(358, row), clBlack);
  }

  // A second press while running changes nothing.
  const int created = TFakePing::Created;
  f.StartClick();
  EXPECT_EQ(TFakePing::Created, created);

  // The send tick: shift, redraw, send; the label shows the number just sent.
  f.Timer1Timer();
  f.PresentFrame();
  EXPECT_EQ(f.LastSentLabel()->text(), "1");
  EXPECT_EQ(f.History().StartPos, 178);
  EXPECT_EQ(f.Canvas().Pixel(354, 10), clBlue);
  EXPECT_EQ(Pinger().PingDataList().Count(), 2);

  // A reply reaches the history and the result lines.
  Pinger().Reply(1, 23);
  f.PresentFrame();
  EXPECT_EQ(f.LastPacketLabel()->text(), "1 (23ms)");
  EXPECT_EQ(f.TotalRTTLabel()->text(), "23ms (23ms - 23ms)");

  f.StopClick();
  EXPECT_FALSE(f.Connected());
  EXPECT_TRUE(f.Start()->isEnabled());
  EXPECT_FALSE(f.Stop()->isEnabled());
  EXPECT_TRUE(f.Size()->isEnabled());
  EXPECT_FALSE(f.Timer1()->Enabled());
  EXPECT_FALSE(Pinger().Active());
  // Stopping keeps what is shown; a reply after Stop still counts.
  EXPECT_EQ(f.Form.windowTitle(), "Echolant: 127.0.0.1");
  Pinger().Reply(0, 40);
  f.Timer1Timer();  // idle: nothing
  f.PresentFrame();
  EXPECT_EQ(f.LastPacketLabel()->text(), "0 (40ms)");
  EXPECT_EQ(f.LastSentLabel()->text(), "1");
}

TEST_F(PingFormTest, IntervalOfMinusOneIsTheLargestUnsignedValue)
{
  const TPingFormProbe f = MakeForm();
  f.Interval()->setText("-1");
  StartWith("h");
  EXPECT_EQ(f.Interval()->text(), "4294967295");
  EXPECT_EQ(f.NoReplyThreshold(), 42949670);
}

TEST_F(PingFormTest, RecentHostListOrderLimitAndStore)
{
  const TPingFormProbe f = MakeForm();
  for (const char* host : {"a", "b", "c"}) {
    StartWith(host);
    f.StopPinging();
  }
  EXPECT_EQ(Items(), QStringList({"c", "b", "a"}));
  EXPECT_EQ(StoredHosts(), "c\r\nb\r\na\r\n");

  StartWith("A");  // same host in capitals: moves to the top as typed, no duplicate
  f.StopPinging();
  EXPECT_EQ(Items(), QStringList({"A", "c", "b"}));
  EXPECT_EQ(f.HostName()->currentText(), "A");

  for (const char* host : {"d", "e", "f", "g", "h"}) {
    StartWith(host);
    f.StopPinging();
  }
  EXPECT_EQ(Items().size(), 8);
  StartWith("i");  // a ninth host drops the oldest
  f.StopPinging();
  EXPECT_EQ(Items(), QStringList({"i", "h", "g", "f", "e", "d", "A", "c"}));
  StartWith("e");  // already listed: stays at eight
  EXPECT_EQ(Items(), QStringList({"e", "i", "h", "g", "f", "d", "A", "c"}));
  EXPECT_EQ(StoredHosts(), "e\r\ni\r\nh\r\ng\r\nf\r\nd\r\nA\r\nc\r\n");

  // A new window reads the stored list and leaves the host text empty.
  f.StopPinging();
  TPingForm secondForm({}, [] { return std::make_unique<TFakePing>(); });
  const TPingFormProbe second(secondForm);
  EXPECT_EQ(second.HostName()->count(), 8);
  EXPECT_EQ(second.HostName()->itemText(0), "e");
  EXPECT_EQ(second.HostName()->currentText(), "");
}

TEST_F(PingFormTest, FailedStartMarksTheGraphButChangesNothingElse)
{
  const TPingFormProbe f = MakeForm();
  TFakePing::NextStart = TFakePing::sr_Fail;
  StartWith("nowhere.invalid");
  EXPECT_EQ(f.Form.windowTitle(), "Echolant: nowhere.invalid");
  EXPECT_FALSE(f.Connected());
  EXPECT_TRUE(f.Start()->isEnabled());
  EXPECT_FALSE(f.Stop()->isEnabled());
  EXPECT_EQ(f.HostName()->count(), 0);
  EXPECT_EQ(StoredHosts(), "");
  EXPECT_EQ(f.History().StartPos, 179);
  EXPECT_EQ(f.Canvas().Pixel(356, 30), clBlue);
  EXPECT_EQ(f.History().LastPingSeq, 2);
  f.StartClick();  // the next attempt shifts and marks again
  EXPECT_EQ(f.History().LastPingSeq, 4);
  EXPECT_EQ(f.Canvas().Pixel(352, 30), clBlue);
  EXPECT_EQ(f.Canvas().Pixel(356, 30), clBlue);
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(PingFormTest, StartThatThrowsShowsTheErrorAndStaysIdle)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  TFakePing::NextStart = TFakePing::sr_Throw;
  StartWith("x");
  EXPECT_EQ(Boxes, QStringList({"Error|Cannot convert host address"}));
  EXPECT_FALSE(f.Connected());
  EXPECT_TRUE(f.Start()->isEnabled());
}

TEST_F(PingFormTest, ListThatCannotBeStoredLeavesTheRunUnstarted)
{
  const TPingFormProbe f = MakeForm();
  // A store folder below a plain file can never be created.
  qputenv("ELANT_REGISTRY_DIR", QByteArray("/dev/null/elant-store"));
  f.HostName()->setEditText("h");
  f.Start()->click();  // the error leaves the click and is shown where every handler's error is
  qputenv("ELANT_REGISTRY_DIR", StoreDir.path().toUtf8());
  ASSERT_EQ(Boxes.size(), 1);
  EXPECT_EQ(Boxes[0], "Echolant: h|Failed to set data for 'RecentHosts'");
  EXPECT_FALSE(f.Connected());
  EXPECT_TRUE(f.Start()->isEnabled());
  EXPECT_TRUE(Pinger().Active());  // started, but no request went out
  EXPECT_EQ(Pinger().PingDataList().Count(), 0);
  EXPECT_EQ(f.LastSentLabel()->text(), "");
  // The host heads the list shown here all the same, and stays in the host box.
  EXPECT_EQ(Items(), QStringList({"h"}));
  EXPECT_EQ(f.HostName()->currentText(), "h");
  EXPECT_EQ(StoredHosts(), "");
}

TEST_F(PingFormTest, StartMergesTheHostIntoTheStoredList)
{
  auto shown = [this] { return Items().join(u' ').toStdString(); };
  // A longer list than starts make is shown as stored, and a start takes one entry off its end.
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("RecentHosts"),
                 JoinHostListText({"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8", "h9", "h10"}));
  const TPingFormProbe f = MakeForm();
  EXPECT_EQ(shown(), "h1 h2 h3 h4 h5 h6 h7 h8 h9 h10");
  StartWith("x");
  f.StopPinging();
  EXPECT_EQ(shown(), "x h1 h2 h3 h4 h5 h6 h7 h8 h9");
  StartWith("H4");
  f.StopPinging();
  EXPECT_EQ(shown(), "H4 x h1 h2 h3 h5 h6 h7 h8");

  // Another copy stored its host since, and this window has not reloaded yet: its start keeps
  // that host, and the box shows the list as stored.
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("RecentHosts"), "other\r\n");
  StartWith("y");
  EXPECT_EQ(shown(), "y other");
  EXPECT_EQ(f.HostName()->currentText(), "y");
  EXPECT_EQ(StoredHosts(), "y\r\nother\r\n");
}

TEST_F(PingFormTest, NoReplyNoteAfterTheThresholdRoundedHalfToEven)
{
  const TPingFormProbe f = MakeForm();
  StartWith("h");
  struct Case {
    double secondsAgo;
    bool note;
  };
  for (const Case c : {Case{8.5, false}, Case{9.4, false}, Case{9.5, true}, Case{10.5, true}, Case{30, true}}) {
    const TDateTime last = Now() - c.secondsAgo / SecsPerDay;
    f.History().LastPacketReceived = last;
    f.Timer1Timer();
    f.PresentFrame();
    const QString text = f.LastSentLabel()->text();
    if (c.note)
      EXPECT_EQ(text, QString::number(f.SequenceNumber() - 1) + "   (No Reply Since: " + DateTimeToStr(last) + ")")
          << c.secondsAgo;
    else
      EXPECT_EQ(text, QString::number(f.SequenceNumber() - 1)) << c.secondsAgo;
  }
}

// The main window judges the user's rules for its run: a raised rule is on its metrics page and
// traces the host's path for the rule's TraceSeconds, kept in the history with the alert.
TEST_F(PingFormTest, ARaisedAlertIsInTheMetricsAndTracesThePath)
{
  const TAlertTraceFixture fixture(1);
  const TPingFormProbe f = MakeForm();
  TAlertTraces& traces = TAlertTraceFixture::TracesOf(*Form);
  StartWith("traced.example");
  Pinger().Fail(0, 11010);

  const THostSample sample = SampleOf(QStringLiteral("traced.example"), f.Monitor());
  ASSERT_EQ(sample.Alerts.size(), 1u);
  EXPECT_EQ(sample.Alerts[0].Rule, QStringLiteral("lost"));
  EXPECT_TRUE(sample.Alerts[0].Active);
  EXPECT_EQ(fixture.Asked, QStringList{QStringLiteral("127.0.0.1/64")});
  TAlertTraceFixture::WaitForTheEnd(traces, QStringLiteral("traced.example"));
  EXPECT_TRUE(TAlertTraceFixture::StoredAlertOf(QStringLiteral("traced.example"))
                  .startsWith(QStringLiteral("rule=lost metric=loss raised=")));
}

TEST_F(PingFormTest, EnterStartsAndEscStopsOnlyWhileEnabled)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  f.Form.activateWindow();
  f.HostName()->setFocus();
  QTest::keyClick(f.HostName(), Qt::Key_Escape);  // nothing to stop
  EXPECT_FALSE(f.Connected());
  f.HostName()->setEditText("127.0.0.1");
  QTest::keyClick(f.HostName()->lineEdit(), Qt::Key_Return);
  EXPECT_TRUE(f.Connected());
  const int created = TFakePing::Created;
  QTest::keyClick(f.HostName()->lineEdit(), Qt::Key_Return);  // Start is disabled now
  EXPECT_EQ(TFakePing::Created, created);
  QTest::keyClick(f.HostName()->lineEdit(), Qt::Key_Escape);
  EXPECT_FALSE(f.Connected());
  EXPECT_EQ(f.HostName()->count(), 1);  // Enter in the host box adds nothing by itself
}

TEST_F(PingFormTest, NoticeReloadsTheListAndKeepsTheTypedHost)
{
  const TPingFormProbe f = MakeForm();
  f.HostName()->setEditText("typing.exam");
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("RecentHosts"), "x\r\ny\r\n");
  f.AppMessage(1025);
  // Reloaded once the event loop is free.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Items() == QStringList({"x", "y"}); }, 5000));
  EXPECT_EQ(f.HostName()->currentText(), "typing.exam");
  f.AppMessage(1024);  // other messages: nothing
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("RecentHosts"), "");
  f.AppMessage(1024);
  QTest::qWait(150);
  EXPECT_EQ(Items(), QStringList({"x", "y"}));
}

TEST_F(PingFormTest, ClosingStopsTheRun)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  StartWith("h");
  f.Form.close();
  EXPECT_FALSE(f.Connected());
  EXPECT_FALSE(Pinger().Active());
}

TEST_F(PingFormTest, FileExitEndsWithoutTheStopSteps)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  StartWith("h");
  QTimer::singleShot(0, f.ExitButton(), &QAction::trigger);
  EXPECT_EQ(QApplication::exec(), 0);
  // The event loop ended with the run still on: no stop, no pause, the window not closed.
  EXPECT_TRUE(f.Connected());
  EXPECT_TRUE(Pinger().Active());
  EXPECT_TRUE(f.Stop()->isEnabled());
  EXPECT_TRUE(f.Form.isVisible());
}

// Counts the graph's paints.
class TPaintCount : public QObject {
public:
  explicit TPaintCount(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    Paints += event->type() == QEvent::Paint;
    return false;
  }
};

TEST_F(PingFormTest, TickAndReplyShareOneFrame)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  f.Interval()->setText("50");
  StartWith("127.0.0.1");
  // Every request is answered 2 ms after it was sent, with round-trip times that move the scale.
  int ticks = 0;
  QObject::connect(f.Timer1(), &TSendTimer::Timeout, &f.Form, [&] {
    ++ticks;
    const uint32_t id = static_cast<uint32_t>(f.SequenceNumber() - 1);
    QTimer::singleShot(2, &f.Form, [&f, id] {
      if (f.Ping()) static_cast<TFakePing&>(*f.Ping()).Reply(id, 3 + static_cast<int32_t>(id % 7) * 40);
    });
  });
  QTest::qWait(200);
  TPaintCount watch(f.PaintBox1());
  QTest::qWait(1000);
  f.StopPinging();
  ASSERT_GE(ticks, 10);
  EXPECT_GE(watch.Paints, 5);
  // Drawn at once, every tick and every reply would cost a frame of its own.
  EXPECT_LE(watch.Paints, ticks + 2) << ticks << " ticks";

  // Once the last frame is out, the screen shows the canvas and the texts as they are.
  QTest::qWait(3 * TFramePacer::MinSpacingMs);
  const QPoint origin = f.PaintBox1()->mapTo(&f.Form, QPoint(0, 0));
  const QImage screen = f.Form.screen()->grabWindow(f.Form.winId(), origin.x(), origin.y(), 360, 50).toImage();
  EXPECT_EQ(screen.convertToFormat(QImage::Format_RGB32), f.Canvas().Image());
  EXPECT_EQ(f.LastPacketLabel()->text(), f.Labels().LastPacketLabel.Caption());
  EXPECT_EQ(f.TopScaleLabel()->text(), f.Labels().TopScaleLabel.Caption());
}

// Between frames the screen keeps the last frame's picture, whatever the canvas holds by then.
TEST_F(PingFormTest, GraphOnScreenChangesOnlyWithAFrame)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  StartWith("127.0.0.1");
  f.PresentFrame();
  const QImage framed = f.PaintBox1()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(framed, f.Canvas().Image());
  Pinger().Reply(0, 30);  // draws slot 180 on the canvas
  EXPECT_NE(f.Canvas().Image(), framed);
  f.PaintBox1()->repaint();  // a repaint for any other reason
  EXPECT_EQ(f.PaintBox1()->grab().toImage().convertToFormat(QImage::Format_RGB32), framed);
  f.PresentFrame();
  EXPECT_EQ(f.PaintBox1()->grab().toImage().convertToFormat(QImage::Format_RGB32), f.Canvas().Image());
}

TEST_F(PingFormTest, ChangesShowWithinAFrameAtLongIntervals)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  StartWith("127.0.0.1");  // 1000 ms
  QTest::qWait(2 * TFramePacer::MinSpacingMs);
  Pinger().Reply(0, 12);
  EXPECT_NE(f.LastPacketLabel()->text(), "0 (12ms)");  // marked, not drawn yet
  QTRY_COMPARE_WITH_TIMEOUT(f.LastPacketLabel()->text(), QString("0 (12ms)"), 1000);
  EXPECT_EQ(f.LastSentLabel()->text(), "0");
}

TEST_F(PingFormTest, ScreenReadersFindCaptionsAndTheGraph)
{
  const TPingFormProbe f = MakeForm();
  f.Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Form));
  auto nameOf = [](QObject* o) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    return iface ? iface->text(QAccessible::Name) : QString("<none>");
  };
  EXPECT_EQ(nameOf(f.HostName()), "Host");
  EXPECT_TRUE(nameOf(f.Size()).startsWith("Size"));
  EXPECT_TRUE(nameOf(f.Interval()).startsWith("Interval"));
  EXPECT_EQ(nameOf(f.Start()), "Start");
  EXPECT_EQ(nameOf(f.Stop()), "Stop");
  StartWith("h");
  Pinger().Reply(0, 17);
  f.PresentFrame();
  EXPECT_EQ(nameOf(f.LastPacketLabel()), "Last Received: 0 (17ms)");
  EXPECT_EQ(nameOf(f.TotalLostLabel()), "Total Lost: 0 (0%)");
  EXPECT_EQ(nameOf(f.LastSentLabel()), "Last Sent: 0");
  EXPECT_FALSE(nameOf(f.PaintBox1()).isEmpty());
  QAccessibleInterface* graph = QAccessible::queryAccessibleInterface(f.PaintBox1());
  ASSERT_NE(graph, nullptr);
  const QString description = graph->text(QAccessible::Description);
  EXPECT_TRUE(description.contains("17 ms")) << description.toStdString();
  EXPECT_TRUE(description.contains("10 to 20 ms")) << description.toStdString();
}

// Labels whose accessible interface was looked up; a lookup is what an accessibility event
// costs even when nobody listens.
QStringList LookedUp;
QAccessibleInterface* CountingFactory(const QString&, QObject* object)
{
  if (auto* label = qobject_cast<QLabel*>(object)) LookedUp << label->objectName();
  return nullptr;
}

TEST_F(PingFormTest, ValuesChangeWithoutAccessibilityWorkWhileNoReaderListens)
{
  ASSERT_FALSE(QAccessible::isActive());
  const TPingFormProbe f = MakeForm();
  f.LastSentLabel()->setObjectName("LastSentLabel");
  f.LastPacketLabel()->setObjectName("LastPacketLabel");
  f.TotalRTTLabel()->setObjectName("TotalRTTLabel");
  QAccessible::installFactory(CountingFactory);
  LookedUp.clear();
  StartWith("h");
  Pinger().Reply(0, 17);
  f.Timer1Timer();
  f.PresentFrame();
  QAccessible::removeFactory(CountingFactory);
  EXPECT_EQ(f.LastPacketLabel()->text(), "0 (17ms)");
  EXPECT_EQ(f.LastSentLabel()->text(), "1");
  EXPECT_TRUE(LookedUp.isEmpty()) << LookedUp.join(", ").toStdString();
}

TEST_F(PingFormTest, CommandLineFillsTheFieldsAfterTheDefaults)
{
  const TPingFormProbe f = MakeForm({"-s:100", "-i:250", "-x:-20", "-y:30", "-h:example.test", "-a:3"});
  EXPECT_EQ(f.Size()->text(), "100");
  EXPECT_EQ(f.Interval()->text(), "250");
  EXPECT_EQ(f.HostName()->currentText(), "example.test");
  EXPECT_EQ(f.Form.pos(), QPoint(-20, 30));
  EXPECT_EQ(f.AutoStart(), 3);
  EXPECT_TRUE(f.Timer2()->isActive());
  f.Timer2Timer();
  f.Timer2Timer();
  EXPECT_FALSE(f.Connected());
  f.Timer2Timer();  // the third tick presses Start
  EXPECT_TRUE(f.Connected());
  EXPECT_FALSE(f.Timer2()->isActive());
}

}  // namespace
