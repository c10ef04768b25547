// The main window's outage notices and record file: the File menu items that control them, and
// the wiring of the run report to the desktop and to message boxes.
#include "PingForm.h"

#include "CoalescedCall.h"
#include "history/HistoryStore.h"
#include "report/DesktopNotifications.h"
#include "report/RunReport.h"
#include "settings/MyReg.h"
#include "settings/SettingsKeys.h"
#include "settings/WinReg.h"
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
  FReport = std::make_unique<TRunReport>();
  FDesktop = std::make_unique<TDesktopNotifications>();
  FHostReload = new TCoalescedCall([this] { Guarded([this] { LoadRecentHosts(); }); }, HostReloadSpacingMs, this);

  RecordButton = File1->addAction(QString());
  NotifyButton = File1->addAction(QStringLiteral("&Notify on Outage"));
  NotifyButton->setCheckable(true);
  File1->addSeparator();

  connect(RecordButton, &QAction::triggered, this, [this] { Guarded([this] { RecordClick(); }); });
  connect(NotifyButton, &QAction::triggered, this, [this](bool on) { Guarded([this, on] { NotifyClick(on); }); });
  FReport->Notifier.OnNotify = [this](const QString& summary, const QString& body) { FDesktop->Notify(summary, body); };
  FReport->Recorder.OnFailed = [this](const QString& message) {
    ShowRecordingState();
    LogMessageBox(message, QStringLiteral("Error"), MB_OK);
  };
  ShowRecordingState();
  WatchHistory();
}

void TPingForm::WatchHistory()
{
  // Whoever owns a monitor puts its runs into the history; a window onto a board row leaves that
  // to the board.
  THistoryStore* history = FOwnsMonitor ? THistoryStore::Shared() : nullptr;
  if (!history) return;
  history->Watch(*FMonitor);
  // Told once: the store stops after its first failure. The run goes on.
  connect(history, &THistoryStore::Failed, this,
          [](const QString& message) { LogMessageBox(message, QStringLiteral("Error"), MB_OK); });
}

void TPingForm::LoadReportSettings(QStringList& arguments)
{
  // A missing value means on.
  const bool notify = ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, NotifyOnOutageValue, 1) != 0;
  NotifyButton->setChecked(notify);
  FReport->Notifier.Enabled = notify;

  QString file, error;
  if (!TakeRecordOption(arguments, file, error))
    LogMessageBox(error, QStringLiteral("Error"), MB_OK);
  else if (!file.isEmpty())
    StartRecording(file);
}

void TPingForm::RecordClick()
{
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
  QString error;
  const bool opened = FReport->Recorder.Open(file, error);
  ShowRecordingState();
  if (!opened) LogMessageBox(error, QStringLiteral("Error"), MB_OK);
}

void TPingForm::ShowRecordingState()
{
  const bool recording = FReport->Recorder.Recording();
  RecordButton->setText(recording ? QStringLiteral("Stop &Recording") : QStringLiteral("&Record to File…"));
  RecordButton->setToolTip(recording ? FReport->Recorder.FileName() : QString());
}

void TPingForm::NotifyClick(bool on)
{
  FReport->Notifier.Enabled = on;
  WriteRegInteger(HKEY_CURRENT_USER, SettingsKey, NotifyOnOutageValue, on ? 1 : 0);
}
