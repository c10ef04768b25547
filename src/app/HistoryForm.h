#pragma once

#include "history/HistoryOutages.h"
#include "history/HistoryQuery.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class THistoryGraphView;

// The history window: a host with history and a range (the last hour, 24 hours, 7 or 30 days, or
// from-to), the range's graph, its statistics and its outages. Dragging across the graph zooms in
// (the statistics follow the part shown); Zoom Out or Backspace goes back. Selecting an outage
// zooms to it. The part shown can be exported as a record file (CSV) or a picture (PNG). Where the
// host's path was traced, the hop table of the part shown is worked out from the stored rounds,
// and for a chosen outage, the hop where its loss began.
//
// The hosts and a range are read on a thread of Qt's global pool, never on the program's main
// thread: that thread reads the replies of every running ping, and a month of a busy host takes
// seconds to read, long enough for unread replies to overflow the socket and count as lost. The
// window shows what it showed until the read is done; a read overtaken by a later one is dropped.
class THistoryForm : public QWidget {
  Q_OBJECT
public:
  enum TRange { hr_Hour, hr_Day, hr_Week, hr_Month, hr_FromTo };

  explicit THistoryForm(const QString& dbPath, QWidget* parent = nullptr);
  ~THistoryForm() override;

  // File > History… of the main window and the board: shows the window (one per opener, kept in
  // window), on the running program's history with what is queued written first.
  static void Open(QPointer<THistoryForm>& window);

  // Reads the hosts again and shows the chosen host's range.
  void Reload();
  // Shows host's range (the first host's when host has no history).
  void SelectHost(const QString& host);
  // The from-to range [sinceMs, untilMs), Unix ms.
  void ShowFromTo(int64_t sinceMs, int64_t untilMs);
  void ZoomTo(int64_t sinceMs, int64_t untilMs);
  void ZoomOut();

  // What the window shows, for tests: the figures in StatsLines' order (values only), the
  // outage rows as the tool prints them (tab-separated), and the part of the range shown.
  QStringList Figures() const;
  QStringList OutageRows() const;
  std::pair<int64_t, int64_t> View() const { return {FViewSince, FViewUntil}; }
  QString StatusText() const;
  // The hop table's rows (cells tab-separated) and the line above it.
  QStringList HopRows() const;
  QString PathNoteText() const;
  // Whether a read of the history is under way: what the window shows is not its outcome yet.
  bool Reading() const { return *FReadsStarted != FReadShown; }

  // The most path rounds read for one hop table (two hours at one a second, about 0.15 s): the
  // hop table is read on the main thread, beside the replies of the program's other windows, so
  // a longer stretch asks for a shorter one instead.
  static constexpr int64_t MaxPathRounds = 7200;

  // Asks for the file to export to (tests answer without a dialog).
  static std::function<QString(QWidget* owner, const QString& filter)> ChooseExportFile;
  void ExportCsv();
  void ExportPng();

  // The hosts, the range's outages and its figures as a read found them.
  struct TRead;

signals:
  // A read's outcome is shown: the hosts, and the range's graph, figures and outages.
  void RangeShown();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void CreateControls();
  // Reads the host names and the wanted host's chosen range away from the main thread; ShowRead
  // shows the outcome of the last one started.
  void StartRead();
  void ShowRead(uint64_t number, TRead& read);
  void ShowView();
  void RangeChanged();
  void OutageSelected();
  // Fills the hop table from the rounds begun in [sinceMs, untilMs); outage: say where its loss
  // began.
  void ShowPath(int64_t sinceMs, int64_t untilMs, bool outage);
  std::pair<int64_t, int64_t> ChosenRange() const;

  QString FDbPath;
  QComboBox* HostBox = nullptr;
  QComboBox* RangeBox = nullptr;
  QDateTimeEdit* FromEdit = nullptr;
  QDateTimeEdit* ToEdit = nullptr;
  QPushButton* ZoomOutButton = nullptr;
  THistoryGraphView* Graph = nullptr;
  std::vector<QLabel*> FigureLabels;
  QTreeWidget* OutageList = nullptr;
  QLabel* PathNote = nullptr;
  QTableWidget* HopTable = nullptr;
  QPushButton* ExportCsvButton = nullptr;
  QPushButton* ExportPngButton = nullptr;
  QLabel* Status = nullptr;

  QString FWantedHost;  // empty: the first host with history
  // The number of the latest read started, the one whose outcome is wanted; 0 once the window is
  // going. Shared with the reads under way on the pool's threads, which end early when it moves on.
  std::shared_ptr<std::atomic<uint64_t>> FReadsStarted = std::make_shared<std::atomic<uint64_t>>(0);
  uint64_t FReadShown = 0;
  THistoryRange FRange;
  std::vector<THistoryOutage> FOutages;
  QStringList FRangeFigures;  // the whole range's, worked out with its read
  int64_t FViewSince = 0;
  int64_t FViewUntil = 0;
  std::vector<std::pair<int64_t, int64_t>> FZoomStack;  // the views zoomed in from
  bool FLoading = false;
};
