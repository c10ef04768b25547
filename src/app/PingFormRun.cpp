// Run control of the main window: Start, the send tick, Stop, the shared recent-host list and
// the notice to the other running copies.
#include "PingForm.h"

#include "CoalescedCall.h"
#include "FormControls.h"
#include "Halt.h"
#include "monitor/RunSettings.h"
#include "support/InstanceNotice.h"
#include "support/MessageBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

void TPingForm::StartClick()
{
  if (Connected) return;
  const QString host = HostName->currentText();

  SetApplicationTitle(QStringLiteral("Echolant: ") + host);
  setWindowTitle(ApplicationTitle());

  FMonitor->MarkRunStart();

  const uint16_t size = PingSizeFromText(Size->text());
  Size->setText(QString::number(size));
  const uint32_t interval = IntervalFromText(Interval->text());
  Interval->setText(QString::number(interval));

  QString error;
  bool opened = false;
  try {
    opened = FMonitor->Open(host, size, interval, error);
  } catch (const std::exception& e) {
    LogMessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK);
    if (!isVisible()) Halt();
    return;
  }
  if (!opened) {
    if (!error.isEmpty()) MessageBoxW(nullptr, error, QStringLiteral("Error"), MB_OK);
    return;
  }

  // The host joins the shared list as it is stored now, which other copies may have changed
  // since this one last read it; the box then shows that list.
  try {
    FRecentHosts.SetHosts(StoreStartedHost(host));
  } catch (...) {
    // The run does not begin, but the host still heads the list shown here.
    FRecentHosts.MoveToFront(host);
    ShowRecentHosts();
    throw;
  }
  ShowRecentHosts();
  HostName->setEditText(host);
  NotifyOtherInstances(WM_RECENTHOSTSCHANGED);

  FMonitor->Begin();  // clears the five result lines and sends the first request
  Connected = true;
  EnableEdit(Size, false);
  EnableEdit(Interval, false);
  Stop->setEnabled(true);
  Start->setEnabled(false);
}

void TPingForm::WatchMonitor()
{
  connect(FMonitor, &TMonitor::RunMarked, this, [this] { Guarded([this] { Graph->PaintBox1Graph(); }); });
  connect(FMonitor, &TMonitor::RunStarted, this, [this] { Graph->ClearResults(); });
  // The picture of a whole redraw, made by moving the bars.
  connect(FMonitor, &TMonitor::Shifted, this, [this] { Guarded([this] { Graph->ScrollGraph(); }); });
  connect(FMonitor, &TMonitor::RequestSent, this, [this](uint32_t number) { RequestSent(number); });
  connect(FMonitor, &TMonitor::ReplyReceived, this, [this](const TPingData&, int32_t slot) {
    if (slot > 0) Guarded([this, slot] { Graph->ShowReply(slot); });
  });
  // A run started or stopped from another view of the same monitor.
  connect(FMonitor, &TMonitor::RunStarted, this, [this] { SetRunControls(true); });
  connect(FMonitor, &TMonitor::Stopped, this, [this] { SetRunControls(false); });
}

void TPingForm::SetRunControls(bool running)
{
  if (FOwnsMonitor || Connected == running) return;
  Connected = running;
  EnableEdit(Size, !running);
  EnableEdit(Interval, !running);
  Start->setEnabled(!running);
  Stop->setEnabled(running);
}

void TPingForm::RequestSent(uint32_t number)
{
  QString text = QString::number(number);
  if (FMonitor->NoReplyNoteShown())
    text += QStringLiteral("   (No Reply Since: ") + DateTimeToStr(FMonitor->LastReplyTime()) + u')';
  FLastSentText.SetCaption(text);
}

void TPingForm::StopClick()
{
  StopPinging();
}

void TPingForm::StopPinging()
{
  if (!Connected) return;
  Connected = false;
  // The pause on the main thread is deliberate: replies that arrive meanwhile stay queued and are
  // handled after this returns, so they still count for the run just stopped.
  FMonitor->Stop(std::chrono::milliseconds(100));
  // What went out before the stop is recorded now, even when the window closes next.
  FMonitor->TellRequestsSentBeforeStop();
  Start->setEnabled(true);
  Stop->setEnabled(false);
  EnableEdit(Size, true);
  EnableEdit(Interval, true);
}

void TPingForm::NotifyOtherInstances(uint32_t msg)
{
  FNotice->NotifyOtherInstances(msg);
}

void TPingForm::AppMessage(uint32_t msg)
{
  // A flood of notices costs one reload at a time, when the event loop is free for it.
  if (msg == WM_RECENTHOSTSCHANGED) FHostReload->Request();
}

void TPingForm::Timer2Timer()
{
  if (!Timer2Tick(AutoStart)) return;
  Timer2->stop();
  Start->click();
}
