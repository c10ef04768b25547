#pragma once

#include "BoardModel.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTimer;
class TDesktopNotifications;
class TAlertsForm;
class THistoryForm;

// The board: several hosts watched side by side, one row each, in a table that screen readers
// read as one. A host box with size and interval and an Add button above it; Start, Stop and
// Remove for the selected rows and Start All and Stop All beside them; a status line below.
// Double-clicking a row opens a main window onto that row's monitor; Path, or the row's context
// menu, opens a path window for its host.
class TBoardForm : public QMainWindow {
  Q_OBJECT
public:
  // arguments as `elant --board` takes them (--board already taken out): hosts and switches for
  // this run's rows, --record FILE; without hosts the user's saved rows.
  explicit TBoardForm(const QStringList& arguments = {}, TBoardModel::TMonitorFactory monitorFactory = {});
  ~TBoardForm() override;

  TBoardModel& Model() const { return *FModel; }

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class TBoardFormProbe;

  void CreateControls();
  void ConnectControls();
  void AddClick();
  void RemoveClick();
  void StartClick();
  void StopClick();
  void StartAllClick();
  // The selected rows of the model, highest first (so removing them keeps the others' numbers).
  std::vector<int> SelectedRows() const;
  void SaveRows();
  // Shows text on the status line, after the history's notice when there is one: a click's
  // report replaces the one before, never the notice.
  void ShowStatus(const QString& text);
  void OpenRowWindow(const QModelIndex& index);
  // A path window for a row's host, at the row's size and interval.
  void OpenRowPath(int row);
  void PathClick();
  // The context menu of a row of the model: Trace Path and Open Window.
  QMenu* RowMenu(int row);
  // The menu bar: File > History… and Exit.
  void CreateMenus();

  TBoardModel* FModel = nullptr;
  QSortFilterProxyModel* FSorted = nullptr;
  QTableView* Table = nullptr;
  QLineEdit* HostName = nullptr;
  QLineEdit* Size = nullptr;
  QLineEdit* Interval = nullptr;
  QPushButton* Add = nullptr;
  QPushButton* Start = nullptr;
  QPushButton* Stop = nullptr;
  QPushButton* Remove = nullptr;
  QPushButton* StartAll = nullptr;
  QPushButton* StopAll = nullptr;
  QPushButton* Path = nullptr;
  QLabel* Status = nullptr;
  QTimer* AutoStartTimer = nullptr;
  int32_t FAutoStart = 0;
  // Rows from the command line are this run's alone; the saved rows are written back only when
  // the board shows them.
  bool FSavedRows = true;
  std::unique_ptr<TDesktopNotifications> FDesktop;
  QPointer<THistoryForm> FHistoryForm;
  // Why the history is not being recorded (or went on in a new file), once the store said so.
  QString FHistoryNotice;
  QPointer<TAlertsForm> FAlertsForm;
};
