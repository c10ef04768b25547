/*
 * Presents a trace's books as a table without copying the figures: it keeps only the row count,
 * the reached length and the graph scale. Signals from the target request a frame, and
 * PresentFrame then adjusts the rows, finds the scale and announces the change. The views answer
 * by calling data, which reads the books through Cell.
 */
#include "PathModel.h"

#include "CoalescedCall.h"
#include "path/PathTarget.h"
#include "support/RttText.h"

#include <QApplication>
#include <QPalette>
#include <QPoint>
#include <algorithm>
#include <cmath>

namespace {

// Indexed by TColumn, so the order must match the enum. A missing title would still compile and
// leave a null pointer at the end.
const char* const ColumnTitles[TPathModel::col_Count] = {"Hop",  "Address", "Sent",    "Lost",   "Last", "Average",
                                                         "Best", "Worst",   "Std Dev", "Jitter", "Graph"};

QString Percent(double value)
{
  return QStringLiteral("%1%").arg(value, 0, 'f', 1);
}

}  // namespace

TPathModel::TPathModel(QObject* parent) : QAbstractTableModel(parent)
{
  FFrame = new TCoalescedCall([this] { PresentFrame(); }, FrameMs, this);
}

void TPathModel::SetTarget(TPathTarget* target)
{
  if (FTarget) disconnect(FTarget, nullptr, this, nullptr);
  // The target and both counts change inside the reset, so no view can pair the new trace with the
  // old row count.
  beginResetModel();
  FTarget = target;
  FRows = target ? target->Books().HopCount() : 0;
  FReachedHops = target && target->Books().Reached() ? FRows : 0;
  endResetModel();
  if (!target) return;
  connect(target, &TPathTarget::RoundSettled, FFrame, &TCoalescedCall::Request);
  connect(target, &TPathTarget::HopUpdated, FFrame, &TCoalescedCall::Request);
  // A destroyed trace empties the table at once, rather than leaving rows that have no books
  // behind them.
  connect(target, &QObject::destroyed, this, [this] { SetTarget(nullptr); });
}

// The rows follow the length of the latest round that reached the destination. A round that did
// not (its last reply lost, or cut short by Stop) may be shorter than the path; it adds rows but
// takes none away. Every row is told it changed, which for a path of at most 30 hops costs less
// than keeping track of which did.
void TPathModel::PresentFrame()
{
  // Stays 0 without a target, so every row is removed and FindScale, which uses FTarget unchecked,
  // has no hop to visit.
  int hops = 0;
  if (FTarget) {
    const TPathBooks& books = FTarget->Books();
    if (books.Reached()) FReachedHops = books.HopCount();
    // With 8 rows shown, an unreached round of 5 hops keeps 8 and one of 10 grows to 10, while a
    // reached round of 6 shrinks to 6. FRows can therefore exceed HopCount().
    hops = books.Reached() ? books.HopCount() : std::max(FRows, books.HopCount());
  }
  if (hops > FRows) {
    // Going from 8 to 10 hops announces rows 8 and 9. FRows must change between the begin and end
    // calls, because rowCount reports it.
    beginInsertRows({}, FRows, hops - 1);
    FRows = hops;
    endInsertRows();
  } else if (hops < FRows) {
    beginRemoveRows({}, hops, FRows - 1);
    FRows = hops;
    endRemoveRows();
  }
  FindScale();
  if (FRows > 0) emit dataChanged(index(0, 0), index(FRows - 1, col_Count - 1));
}

void TPathModel::FindScale()
{
  // -1 means no answer found yet; 0 could not serve, since only negative times mark lost requests.
  int64_t lowest = -1;
  int64_t highest = -1;
  for (int hop = 1; hop <= FRows; ++hop) {
    const std::deque<THopSample>& recent = FTarget->Books().Hop(hop).Recent();
    const size_t shown = std::min(recent.size(), static_cast<size_t>(GraphRequests));
    // Covers the same newest samples the delegate draws, so an old spike stops stretching the
    // scale once it has left the graphs.
    for (auto it = recent.end() - static_cast<std::ptrdiff_t>(shown); it != recent.end(); ++it) {
      if (it->RttUs < 0) continue;
      if (lowest < 0 || it->RttUs < lowest) lowest = it->RttUs;
      highest = std::max(highest, it->RttUs);
    }
  }
  // Rounded outwards so that the scale encloses every time: 1400 and 20300 microseconds give 1 and
  // 21 ms. With no answers both ends are 0.
  FLowestMs = lowest < 0 ? 0 : static_cast<int>(lowest / 1000);
  FHighestMs = highest < 0 ? 0 : static_cast<int>((highest + 999) / 1000);
}

int TPathModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : FRows;
}

int TPathModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : col_Count;
}

QVariant TPathModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= col_Count) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromLatin1(ColumnTitles[section]);
  return {};
}

QVariant TPathModel::data(const QModelIndex& index, int role) const
{
  if (!FTarget || !index.isValid() || index.row() >= FRows || index.column() >= col_Count) return {};
  // Rows count from 0, hops from 1.
  return Cell(FTarget->Books().Hop(index.row() + 1), index.row(), index.column(), role);
}

QString TPathModel::AddressText(const THopBooks& hop)
{
  const std::vector<THopAddress>& addresses = hop.Addresses();
  // A hop not yet asked stays blank, to tell it from one that was asked and kept silent.
  if (addresses.empty()) return hop.Sent() > 0 ? QStringLiteral("no answer") : QString();
  QStringList parts;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const THopAddress& a = addresses[i];
    QString text = a.Name.isEmpty() ? a.Address : a.Name + QStringLiteral(" (") + a.Address + u')';
    // Each share is rounded by itself, so three equal ones read 33% each and add up to 99%.
    if (addresses.size() > 1) text += u' ' + QString::number(std::lround(100 * hop.Share(i))) + u'%';
    parts << text;
  }
  return parts.join(QStringLiteral(", "));
}

QString TPathModel::RateLimitedText()
{
  return QStringLiteral(
      "This router limits its own answers: the hops after it lose less, so its loss is not "
      "loss on the path.");
}

QVariant TPathModel::Cell(const THopBooks& hop, int row, int column, int role) const
{
  // Points into the target's books, so it must be used at once and not kept.
  if (role == HopRole) return QVariant::fromValue(static_cast<const void*>(&hop));
  if (role == ScaleRole) return QPoint(FLowestMs, FHighestMs);
  if (role == Qt::TextAlignmentRole)
    return column == col_Address ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
  // Other roles fall through, so a greyed hop still shows its figures.
  if (hop.RateLimited()) {
    // Greyed, and said why, wherever the row is read: the pointer's tooltip and the screen reader.
    if (role == Qt::ForegroundRole) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    if (role == Qt::ToolTipRole || role == Qt::AccessibleDescriptionRole) return RateLimitedText();
  }
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  const bool answered = hop.Answered() > 0;
  switch (column) {
    case col_Hop: return QString::number(row + 1);
    case col_Address: return AddressText(hop);
    case col_Sent: return QString::number(hop.Sent());
    // Blank before the first request, where 0.0% would read as a measured result.
    case col_Lost: return hop.Sent() > 0 ? Percent(hop.LossPercent()) : QString();
    case col_Last: return RttText(static_cast<double>(hop.LastUs()));
    case col_Average: return RttText(hop.AverageUs());
    case col_Best: return RttText(static_cast<double>(hop.BestUs()));
    case col_Worst: return RttText(static_cast<double>(hop.WorstUs()));
    case col_StdDev: return answered ? RttText(hop.StdDevUs()) : QString();
    case col_Jitter: return answered ? RttText(hop.JitterUs()) : QString();
    case col_Graph:
      // The delegate paints this column, so it has no display text; a screen reader gets the
      // newest request in words instead.
      if (role != Qt::AccessibleTextRole) return {};
      // Must come before the calls to back(), which is undefined on an empty deque.
      if (hop.Recent().empty()) return QStringLiteral("no request yet");
      if (hop.Recent().back().RttUs < 0) return QStringLiteral("newest request lost");
      return QStringLiteral("newest round-trip time ") + RttText(static_cast<double>(hop.Recent().back().RttUs));
    default: return {};
  }
}
