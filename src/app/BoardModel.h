#pragma once

#include "service/MetricsText.h"
#include "service/TargetSinks.h"
#include "settings/BoardRows.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TAlertCommands;
class TAlertTraces;
class TMonitor;
class TPingForm;
class QWidget;

// The board's rows: one monitor per host, its figures as table cells. Cells are read from the
// monitor when asked; what changed is only marked as the monitor's events come, and told to the
// views at most once per frame (FrameMs), row by row, so the cost of a reply does not grow with
// the number of rows. Main thread only.
class TBoardModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn {
    col_Host,
    col_Address,
    col_State,
    col_Sent,
    col_LastRTT,
    col_RecentAverage,
    col_RecentLowest,
    col_RecentHighest,
    col_RecentLoss,
    col_TotalLoss,
    col_Jitter,
    col_Graph,
    col_Count
  };
  // The role that sorting reads: numbers as numbers, texts as texts.
  static constexpr int SortRole = Qt::UserRole + 1;
  static constexpr int FrameMs = 50;

  // Makes each row's monitor; a test puts its own in place of the echo pinger's.
  using TMonitorFactory = std::function<TMonitor*(QObject* parent)>;

  explicit TBoardModel(TMonitorFactory monitorFactory = {}, QObject* parent = nullptr);
  ~TBoardModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Adds a row at the end (not started) and returns its index.
  int AddRow(const TBoardRow& row);
  void RemoveRow(int row);
  void MoveRow(int from, int to);
  // Starts a row: its first request goes out at `firstSendNs` (CLOCK_MONOTONIC), or at its place
  // in the spread of the running rows of its interval when 0. False with a message for the user
  // when it cannot start; a name is looked up first, on a thread of its own, and a row whose name
  // then does not resolve is told through OnStartFailed.
  bool StartRow(int row, QString& error, int64_t firstSendNs = 0);
  // "host: why" ("Cannot start" when there is nothing to tell).
  static QString StartFailureText(const QString& host, const QString& error);
  void StopRow(int row);
  // Starts every stopped row, the rows of each interval spread evenly over it (row k of n at
  // k * interval / n); the messages of rows that could not start are joined in error.
  bool StartAll(QString& error);
  void StopAll();

  int RowCount() const { return static_cast<int>(FRows.size()); }
  bool AnyRunning() const;
  TMonitor& Monitor(int row) const;
  TBoardRow Row(int row) const;
  std::vector<TBoardRow> Rows() const;
  // Every row's figures for the metrics page.
  std::vector<THostSample> Samples() const;
  // The main window showing a row's monitor, opened on first use.
  TPingForm* OpenWindow(int row);

  // Each row's outage notices and record file (the model fills in the rest: the history, the
  // alerts); set before rows are added.
  TSinkRequest Sinks;
  // A notice of an alert raised or cleared on a row; unset, alerts run their commands only.
  std::function<void(const QString& summary, const QString& body)> OnAlertNotice;
  // A row's start failed after StartRow had returned (its name did not resolve): "host: why".
  std::function<void(const QString& message)> OnStartFailed;

  // The text of a row's state: "OK", "Lost", "No reply since HH:MM:SS", or "Stopped".
  QString StateText(int row) const;

private:
  struct TRowState;
  void MarkChanged(TRowState* state);
  void PresentFrame();
  void Renumber();
  static QString StateText(const TMonitor& monitor);
  QVariant Cell(const TRowState& state, int column, int role) const;
  int64_t SpreadPlace(uint32_t intervalMs) const;

  TMonitorFactory FMonitorFactory;
  std::vector<std::unique_ptr<TRowState>> FRows;
  std::vector<TRowState*> FChanged;
  QTimer FFrame;
  TAlertCommands* FAlertCommands = nullptr;
  TAlertTraces* FAlertTraces = nullptr;  // the paths raised alerts trace
};
