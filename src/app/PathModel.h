#pragma once

#include "path/PathTarget.h"

#include <QAbstractTableModel>
#include <QPointer>

class TCoalescedCall;
class THopBooks;

// The hop table of a path trace: one row per hop of the path, its figures as cells, read
// from the trace's books when asked. Settled rounds and late reverse names only mark the table as
// changed; the views are told at most once per FrameMs, so a fast interval costs at most 20
// repaints a second. Main thread only.
class TPathModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum TColumn {
    col_Hop,
    col_Address,
    col_Sent,
    col_Lost,
    col_Last,
    col_Average,
    col_Best,
    col_Worst,
    col_StdDev,
    col_Jitter,
    col_Graph,
    col_Count
  };
  static constexpr int FrameMs = 50;
  // The role by which the graph delegate reaches the hop's books (a const THopBooks*).
  static constexpr int HopRole = Qt::UserRole;
  // The scale every hop's graph is drawn on, as a QPoint(lowest, highest) round-trip time in ms
  // among the requests the graphs show: one scale for the whole path, so that the hops' bars
  // compare.
  static constexpr int ScaleRole = Qt::UserRole + 1;
  // Requests each hop's graph shows, one column of pixels each, newest on the right.
  static constexpr int GraphRequests = 180;

  explicit TPathModel(QObject* parent = nullptr);

  // Shows this trace's hops (none when null); the table follows its events from now on.
  void SetTarget(TPathTarget* target);
  TPathTarget* Target() const { return FTarget; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // What a hop's address cell says: each address (with its reverse name when known), and each
  // one's share of the answers when several answered; "no answer" when none did.
  static QString AddressText(const THopBooks& hop);
  // Why a hop is greyed: the tooltip and screen-reader description of a rate-limited hop.
  static QString RateLimitedText();
  // Tells the views now what changed since the last frame.
  void PresentFrame();
  // The hops of the latest round that reached the destination; 0 before one did.
  int ReachedHops() const { return FReachedHops; }

private:
  QVariant Cell(const THopBooks& hop, int row, int column, int role) const;

  void FindScale();

  QPointer<TPathTarget> FTarget;
  int FLowestMs = 0;
  int FHighestMs = 0;
  TCoalescedCall* FFrame = nullptr;
  int FRows = 0;  // the hops the views know of
  int FReachedHops = 0;
};
