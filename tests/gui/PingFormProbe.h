#pragma once

#include "../common/MonitorProbe.h"
#include "app/PingForm.h"
#include "report/RunReport.h"

// What tests see of the main window: its controls, run state and handlers by their form names,
// so a test can drive the window as its user, its timers and the other copies do and check what
// it shows. The window itself keeps them private.
class TPingFormProbe {
public:
  explicit TPingFormProbe(TPingForm& form) : Form(form) {}

  TPingForm& Form;

  // Controls.
  QComboBox* HostName() const { return Form.HostName; }
  QLineEdit* Size() const { return Form.Size; }
  QLineEdit* Interval() const { return Form.Interval; }
  QPushButton* Start() const { return Form.Start; }
  QPushButton* Stop() const { return Form.Stop; }
  TSendTimer* Timer1() const { return Form.Timer1; }
  QTimer* Timer2() const { return Form.Timer2; }
  TPaintBox* PaintBox1() const { return Form.PaintBox1; }
  QLabel* LastSentLabel() const { return Form.LastSentLabel; }
  QLabel* LastPacketLabel() const { return Form.LastPacketLabel; }
  QLabel* TotalRTTLabel() const { return Form.TotalRTTLabel; }
  QLabel* TotalLostLabel() const { return Form.TotalLostLabel; }
  QLabel* TopScaleLabel() const { return Form.TopScaleLabel; }
  QLabel* MidScaleLabel() const { return Form.MidScaleLabel; }
  QLabel* BottomScaleLabel() const { return Form.BottomScaleLabel; }
  QMenu* File1() const { return Form.File1; }
  QAction* RecordButton() const { return Form.RecordButton; }
  QAction* NotifyButton() const { return Form.NotifyButton; }
  QAction* ExitButton() const { return Form.ExitButton; }
  QMenu* Help() const { return Form.Help; }
  QAction* About() const { return Form.About; }

  // Run state; History is writable so a test can move the last reply into the past.
  bool Connected() const { return Form.Connected; }
  TMonitor& Monitor() const { return *Form.FMonitor; }
  TPing* Ping() const { return Form.FMonitor->Ping(); }
  uint16_t PingSize() const { return Form.FMonitor->Size(); }
  int32_t NoReplyThreshold() const { return Form.FMonitor->NoReplyThreshold(); }
  int32_t SequenceNumber() const { return static_cast<int32_t>(Form.FMonitor->NextNumber()); }
  int32_t AutoStart() const { return Form.AutoStart; }
  TPingHistory& History() const { return TMonitorProbe(*Form.FMonitor).History(); }
  TPingGraph& Graph() const { return *Form.Graph; }
  const TStatsLabels& Labels() const { return Form.Labels; }
  const TPaintCanvas& Canvas() const { return Form.Canvas; }
  TRunReport& Report() const { return *Form.FReport; }
  TAboutForm* AboutForm() const { return Form.FAboutForm; }
  TInstanceNotice* Notice() const { return Form.FNotice; }

  // Handlers, run as their events run them.
  void StartClick() const { Form.StartClick(); }
  void StopClick() const { Form.StopClick(); }
  void StopPinging() const { Form.StopPinging(); }
  // A tick of the send timer, as the timer itself gives it.
  void Timer1Timer() const { emit Form.Timer1->Timeout(); }
  void Timer2Timer() const { Form.Timer2Timer(); }
  void AboutClick() const { Form.AboutClick(); }
  void AppMessage(uint32_t msg) const { Form.AppMessage(msg); }
  // Brings the widgets up to date at once instead of with the next frame.
  void PresentFrame() const { Form.PresentFrame(); }

  // Where the File menu's "Record to File" asks for a file; tests answer without a dialog.
  static std::function<QString(QWidget*)>& ChooseRecordFile() { return TPingForm::ChooseRecordFile; }
};
