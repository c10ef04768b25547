#pragma once

#include "PingFormFrame.h"
#include "cmdline/CommandLine.h"
#include "echo/Ping.h"
#include "graph/LabelModel.h"
#include "graph/PaintCanvas.h"
#include "graph/PingGraph.h"
#include "graph/StatsLabels.h"
#include "monitor/Monitor.h"
#include "monitor/SendTimer.h"
#include "settings/RecentHosts.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TAboutForm;
class TAlertsForm;
class TCoalescedCall;
class TDesktopNotifications;
class THistoryForm;
class TInstanceNotice;
class TPaintBox;
class TRunReport;

// The main window: host, size and interval fields, Start and Stop, six result lines, the
// 180-bar graph with its scale, the File and Help menus and two timers. A view of one monitor:
// Start and Stop drive it, and what the window shows is what its events say.
class TPingForm : public QMainWindow, private TCommandLineTarget {
  Q_OBJECT
public:
  // Makes the pinger of a run; tests put a fake one in its place.
  using TPingFactory = TMonitor::TPingFactory;

  explicit TPingForm(const QStringList& arguments = {}, TPingFactory pingFactory = {});
  // A window onto a monitor that runs elsewhere (a row of the board): it shows that monitor's run
  // live, and Start and Stop drive it, but closing the window leaves the run going. Outage
  // notices and the record file stay with the monitor's owner.
  explicit TPingForm(TMonitor& monitor);
  ~TPingForm() override;

  TMonitor& Monitor() const { return *FMonitor; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  // Tests drive the window through this one named interface.
  friend class TPingFormProbe;

  // Controls, with their form names.
  QPushButton* Start = nullptr;
  QPushButton* Stop = nullptr;
  QLabel* Label12 = nullptr;
  TPaintBox* PaintBox1 = nullptr;
  QLabel* Label16 = nullptr;
  QLabel* Label17 = nullptr;
  QLabel* Label18 = nullptr;
  QLineEdit* Size = nullptr;
  QLineEdit* Interval = nullptr;
  QFrame* Bevel1 = nullptr;
  QComboBox* HostName = nullptr;
  QMenu* File1 = nullptr;
  QAction* RecordButton = nullptr;   // "&Record to File…" or "Stop &Recording"
  QAction* NotifyButton = nullptr;   // "&Notify on Outage", checkable
  QAction* AlertsButton = nullptr;   // "&Alerts…"
  QAction* HistoryButton = nullptr;  // "&History…"
  QAction* BoardButton = nullptr;    // "Open &Board"
  QAction* PathButton = nullptr;     // "Trace &Path"
  QAction* ExitButton = nullptr;
  QMenu* Help = nullptr;
  QAction* About = nullptr;
  QLabel* TopScaleLabel = nullptr;
  QLabel* BottomScaleLabel = nullptr;
  QLabel* MidScaleLabel = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* LastPacketLabel = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* RecentRTTLabel = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* TotalRTTLabel = nullptr;
  QLabel* TotalLostLabel = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* RecentLostLabel = nullptr;
  QFrame* Bevel3 = nullptr;
  TSendTimer* Timer1 = nullptr;  // the monitor's send tick
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* LastSentLabel = nullptr;
  QTimer* Timer2 = nullptr;

  // The run, and whether it is on.
  TMonitor* FMonitor = nullptr;
  bool FOwnsMonitor = true;
  bool Connected = false;

  // The statistics' texts and the graph of the monitor's history, with the labels and canvas
  // they draw on.
  TStatsLabels Labels;
  TPaintCanvas Canvas;
  std::unique_ptr<TPingGraph> Graph;

  // Event handlers.
  void StartClick();
  void StopClick();
  void Timer2Timer();
  void ExitButtonClick();
  void AboutClick();
  void BoardClick();
  // Opens a path window for the host in the host box, with the window's size and interval.
  void PathClick();
  // What the window draws of its monitor's events.
  void WatchMonitor();
  void RequestSent(uint32_t number);
  void SetRunControls(bool running);
  // Reacts to a notice from another copy (1025: reload the recent-host list).
  void AppMessage(uint32_t msg);

  // The command line's view of the window.
  void SetHostText(const QString& text) override;
  void SetSizeText(const QString& text) override;
  void SetIntervalText(const QString& text) override;
  void SetLeft(int32_t left) override;
  void SetTop(int32_t top) override;

  void StopPinging();
  void RecordClick();
  // Attaches the sinks of the window's own monitor (a window onto a board row leaves that to the
  // board) and shows a failure of the history file.
  void AttachSinks();
  void NotifyClick(bool on);
  // Starts appending the run's requests to file; a file that cannot be opened gets a message box.
  void StartRecording(const QString& file);
  // Asks where to record (tests answer without a dialog).
  static std::function<QString(QWidget*)> ChooseRecordFile;
  // Shows what changed at once instead of with the next frame.
  void PresentFrame();

  void CreateControls();
  void CreateFields(QWidget* client);
  void CreateResultLines(QWidget* client);
  void CreateMenus();
  void ConnectControls();
  // Mirrors a label's state into its widget at each frame; a result line keeps its place.
  void BindLabel(TLabelModel& model, QLabel* label, bool resultLine);
  void FormCreate(const QStringList& arguments);
  // Shows the state of a monitor that was running before the window opened.
  void ShowMonitorState();
  // The graph's description for screen readers: the newest round-trip time and the scale.
  QString GraphDescription() const;
  // Reads the shared recent-host list into FRecentHosts and shows it.
  void LoadRecentHosts();
  // Fills the host box's drop-down list from FRecentHosts; the text being typed stays.
  void ShowRecentHosts();
  void CreateReportItems();
  // The outage setting, and a record file named on the command line (taken out of arguments).
  void LoadReportSettings(QStringList& arguments);
  void ShowRecordingState();
  void NotifyOtherInstances(uint32_t msg);
  // Runs an event handler; an error that escapes it is shown in a message box and the program goes on.
  void Guarded(const std::function<void()>& handler);

  TInstanceNotice* FNotice = nullptr;
  TAboutForm* FAboutForm = nullptr;
  QPointer<QWidget> FBoard;
  QPointer<TAlertsForm> FAlertsForm;
  QPointer<THistoryForm> FHistoryForm;
  TRunReport* FReport = nullptr;  // the record file and notices of the window's own monitor's sinks
  std::unique_ptr<TDesktopNotifications> FDesktop;
  TCoalescedCall* FHostReload = nullptr;
  // The recent-host list that the host box shows, newest first.
  TRecentHosts FRecentHosts;
  struct TBoundLabel {
    TLabelModel* Model;
    QLabel* Label;
    bool ResultLine;
    bool Changed;
  };
  std::vector<TBoundLabel> FBoundLabels;
  TLabelModel FLastSentText;
  TFramePacer FFrame;
};

// Enables or disables an edit box, with the window colour when enabled and the face colour when not.
void EnableEdit(QLineEdit* edit, bool value);

// The application's title ("Echolant", then "Echolant: " and the host of the latest start).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);
