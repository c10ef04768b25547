// The main window's sinks: what follows its own monitor (counters, history, record file, outage
// notices, alerts), the File menu items that switch the record file and the notices, and where
// their messages go (the desktop, message boxes).
#include "PingForm.h"

#include "CoalescedCall.h"
#include "WindowAlertTraces.h"
#include "history/HistoryStore.h"
#include "report/DesktopNotifications.h"
#include "report/RunReport.h"
#include "service/AlertCommands.h"
#include "service/MonitorAlerts.h"
#include "service/TargetSinks.h"
#include "settings/MyReg.h"
#include "settings/SettingsKeys.h"
#include "settings/WinReg.h"
#include "support/Logging.h"
#include "support/MessageBox.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

namespace {

// Reloads of the recent-host list come at most this often, however many notices arrive.
constexpr int HostReloadSpacingMs = 100;

}  // namespace

std::function<QString(QWidget*)> TPingForm::ChooseRecordFile = [](QWidget* owner) {
  // Recording appends to a file that exists, so choosing one is no reason to warn of overwriting.
  return QFileDialog::getSaveFileName(owner, QStringLiteral("Record to File"), QString(),
                                      QStringLiteral("CSV files (*.csv);;All files (*)"), nullptr,
                                      QFileDialog::DontConfirmOverwrite);
};

void TPingForm::CreateReportItems()
{
  FDesktop = std::make_unique<TDesktopNotifications>();
  FHostReload = new TCoalescedCall([this] { Guarded([this] { LoadRecentHosts(); }); }, HostReloadSpacingMs, this);

  RecordButton = File1->addAction(QString());
  NotifyButton = File1->addAction(QStringLiteral("&Notify on Outage"));
  NotifyButton->setCheckable(true);
  File1->addSeparator();

  connect(RecordButton, &QAction::triggered, this, [this] { Guarded([this] { RecordClick(); }); });
  connect(NotifyButton, &QAction::triggered, this, [this](bool on) { Guarded([this, on] { NotifyClick(on); }); });
  ShowRecordingState();
}

void TPingForm::AttachSinks()
{
  auto* commands = new TAlertCommands(this);
  commands->OnProblem = [](const QString& message) {
    WriteLog(message, log_Error, true);
    qWarning("%s", qUtf8Printable(message));
  };
  TSinkRequest request;
  request.History = THistoryStore::Shared();
  // The record file is opened from the menu or the command line (StartRecording).
  request.OnRecordProblem = [this](const QString& message) {
    ShowRecordingState();
    LogMessageBox(message, QStringLiteral("Error"), MB_OK);
  };
  request.OnOutageNotice = [this](const QString& summary, const QString& body) { FDesktop->Notify(summary, body); };
  request.Commands = commands;
  request.Traces = NewWindowAlertTraces(this);
  request.Rules = UserAlertRules;
  // "Notify on Outage" switches the alerts' notices too.
  request.OnAlertNotice = [this](const QString& summary, const QString& body) {
    if (FReport->Notifier.Enabled) FDesktop->Notify(summary, body);
  };
  FReport = &TTargetSinks::Attach(*FMonitor, std::move(request)).Report();
  // Told once: the store stops after its first failure. The run goes on.
  if (THistoryStore* history = THistoryStore::Shared())
    connect(history, &THistoryStore::Failed, this,
            [](const QString& message) { LogMessageBox(message, QStringLiteral("Error"), MB_OK); });
}

void TPingForm::LoadReportSettings(QStringList& arguments)
{
  // A missing value means on.
  const bool notify = ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, NotifyOnOutageValue, 1) != 0;
  NotifyButton->setChecked(notify);
  if (FReport) FReport->Notifier.Enabled = notify;

  QString file, error;
  if (!TakeRecordOption(arguments, file, error))
    LogMessageBox(error, QStringLiteral("Error"), MB_OK);
  else if (!file.isEmpty())
    StartRecording(file);
}

void TPingForm::RecordClick()
{
  if (!FReport) return;
  if (FReport->Recorder.Recording()) {
    FReport->Recorder.Close();
    ShowRecordingState();
    return;
  }
  const QString file = ChooseRecordFile(this);
  if (!file.isEmpty()) StartRecording(file);
}

void TPingForm::StartRecording(const QString& file)
{
  if (!FReport) return;
  QString error;
  const bool opened = FReport->Recorder.Open(file, error);
  ShowRecordingState();
  if (!opened) LogMessageBox(error, QStringLiteral("Error"), MB_OK);
}

void TPingForm::ShowRecordingState()
{
  const bool recording = FReport && FReport->Recorder.Recording();
  RecordButton->setText(recording ? QStringLiteral("Stop &Recording") : QStringLiteral("&Record to File…"));
  RecordButton->setToolTip(recording ? FReport->Recorder.FileName() : QString());
}

void TPingForm::NotifyClick(bool on)
{
  if (FReport) FReport->Notifier.Enabled = on;
  WriteRegInteger(HKEY_CURRENT_USER, SettingsKey, NotifyOnOutageValue, on ? 1 : 0);
}
