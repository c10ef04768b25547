// Run control of the main window: Start, the send tick, Stop, the shared recent-host list and
// the notice to the other running copies.
#include "PingForm.h"

#include "FormControls.h"
#include "Halt.h"
#include "support/InstanceNotice.h"
#include "support/MessageBox.h"
#include "support/Rounding.h"
#include "support/Util.h"
#include "RunSettings.h"
#include "CoalescedCall.h"
#include "RunReport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

void TPingForm::StartClick()
{
  if (Connected) return;
  const QString host = HostName->currentText();

  SetApplicationTitle(QStringLiteral("Echolant: ") + host);
  setWindowTitle(ApplicationTitle());

  History.MarkRunStart();

  PingSize = PingSizeFromText(Size->text());
  Size->setText(QString::number(PingSize));

  Timer1->SetInterval(IntervalFromText(Interval->text()));
  Interval->setText(QString::number(Timer1->Interval()));

  NoReplyThreshold = NoReplyThresholdFor(Timer1->Interval());

  Ping.reset();
  Ping = FPingFactory();
  Ping->SetOnPingReceived([this](TPingData* pingData) { PingReceived(pingData); });
  Ping->HostName = host;
  Ping->SetPingSize(PingSize);

  History.LastPacketReceived = Now();

  try {
    if (!Ping->Start()) return;
  } catch (const std::exception& e) {
    LogMessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK);
    if (!isVisible()) Halt();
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

  History.ResetStatistics();  // also clears the five result lines

  FReport->RunStarted(host);
  SequenceNumber = 0;
  SendNextPing();
  Connected = true;
  EnableEdit(Size, false);
  EnableEdit(Interval, false);
  Stop->setEnabled(true);
  Start->setEnabled(false);
  Timer1->SetEnabled(true);
}

void TPingForm::Timer1Timer()
{
  if (!Connected) return;
  History.MoveArray();
  History.ScrollGraph();  // the picture of a whole redraw, made by moving the bars
  SendNextPing();
}

void TPingForm::SendNextPing()
{
  const int32_t number = SequenceNumber;
  IncBy(SequenceNumber, 1);
  try {
    Ping->SendPing();
  } catch (...) {
    // A request that could not be handed off is simply lost; the tick goes on.
  }
  const int64_t secondsSince = RoundHalfEven((static_cast<long double>(Now()) - History.LastPacketReceived) * 86400.0L);
  const bool noReplyNote = secondsSince >= NoReplyThreshold;
  FReport->RequestSent(*Ping, static_cast<uint32_t>(number), noReplyNote, History.LastPacketReceived);
  QString text = QString::number(number);
  if (noReplyNote)
    text += QStringLiteral("   (No Reply Since: ") + DateTimeToStr(History.LastPacketReceived) + u')';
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
  FReport->RunStopped();
  Timer1->SetEnabled(false);
  // The pause on the main thread is deliberate: replies that arrive meanwhile stay queued and are
  // handled after this returns, so they still count for the run just stopped.
  QThread::msleep(100);
  Ping->Stop();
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

void TPingForm::PingReceived(TPingData* pingData)
{
  History.PingReceived(*pingData);
  FReport->ReplyReceived(*pingData);
}

void TPingForm::Timer2Timer()
{
  if (!Timer2Tick(AutoStart)) return;
  Timer2->stop();
  Start->click();
}
