/*
 * Keeps a monitor for each host and presents them as a table, with raw values for sorting beside
 * the displayed text. A monitor's signals mark its row, and a single-shot timer turns the marks
 * collected meanwhile into one change notice per row. StartRow starts a monitor and StartAll goes
 * through it; both choose sending moments that spread rows of equal interval over that interval.
 * Row states live behind pointers, so signal handlers and the list of marks stay valid while rows
 * move, but a removed row must be taken out of both before it is freed.
 */
#include "BoardModel.h"

#include "PingForm.h"
#include "WindowAlertTraces.h"
#include "history/HistoryStore.h"
#include "monitor/Monitor.h"
#include "monitor/RunSettings.h"
#include "service/AlertCommands.h"
#include "service/MonitorAlerts.h"
#include "service/MonitorCounters.h"
#include "service/TargetSinks.h"
#include "support/ClockNs.h"
#include "support/Logging.h"
#include "support/RttText.h"

#include <QDateTime>
#include <algorithm>
#include <map>

namespace {

constexpr int64_t NsPerMs = 1'000'000;

// The order must match the column constants, since headerData uses the section number as the
// index.
const char* const ColumnTitles[TBoardModel::col_Count] = {"Host",        "Address",    "State",      "Sent",
                                                          "Last RTT",    "Recent Avg", "Recent Low", "Recent High",
                                                          "Recent Lost", "Total Lost", "Jitter",     "Graph"};

}  // namespace

struct TBoardModel::TRowState {
  TBoardRow Row;
  // Made by the factory with the model as owner; RemoveRow deletes it explicitly.
  TMonitor* Monitor = nullptr;
  // Becomes null by itself when the window is destroyed, and OpenWindow then makes a new one.
  QPointer<TPingForm> Window;
  int Index = 0;  // its row, kept up to date as rows come, go and move
  // True while the state is listed in FChanged, which keeps a row from being listed twice.
  bool Changed = false;
  // While StartRow runs: a start that fails at once is told to its caller, not to OnStartFailed.
  bool StartingNow = false;
  // Set by the StartFailed handler or by a caught exception, and read by StartRow once the call is
  // over.
  bool FailedNow = false;
  QString StartError;
};

TBoardModel::TBoardModel(TMonitorFactory monitorFactory, QObject* parent)
    : QAbstractTableModel(parent), FMonitorFactory(std::move(monitorFactory))
{
  if (!FMonitorFactory) FMonitorFactory = [](QObject* owner) { return new TMonitor({}, owner); };
  FFrame.setSingleShot(true);
  FFrame.setInterval(FrameMs);
  connect(&FFrame, &QTimer::timeout, this, &TBoardModel::PresentFrame);
  // One command runner and one trace object serve all rows; AddRow hands both to each row's sinks.
  FAlertCommands = new TAlertCommands(this);
  FAlertCommands->OnProblem = [](const QString& message) {
    WriteLog(message, log_Error, true);
    qWarning("%s", qUtf8Printable(message));
  };
  FAlertTraces = NewWindowAlertTraces(this);
}

TBoardModel::~TBoardModel()
{
  // Windows onto the rows' monitors go before the monitors do.
  for (const auto& state : FRows) delete state->Window.data();
}

int TBoardModel::rowCount(const QModelIndex& parent) const
{
  // A table's cells have no children, so a valid parent gets 0 rows.
  return parent.isValid() ? 0 : RowCount();
}

int TBoardModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : col_Count;
}

QVariant TBoardModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || section < 0 || section >= col_Count) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QString::fromLatin1(ColumnTitles[section]);
  return {};
}

QVariant TBoardModel::data(const QModelIndex& index, int role) const
{
  if (!index.isValid() || index.row() >= RowCount() || index.column() >= col_Count) return {};
  return Cell(*FRows[static_cast<size_t>(index.row())], index.column(), role);
}

QVariant TBoardModel::Cell(const TRowState& state, int column, int role) const
{
  const TMonitor& m = *state.Monitor;
  const TPingHistory& h = m.History();
  const bool replied = h.ReceiveCount > 0;
  // The recent figures need at least one reply as well as the history's own consent; until then
  // their cells are empty.
  const bool recent = replied && h.RecentShown();
  const bool sort = role == SortRole;
  if (role == Qt::TextAlignmentRole)
    return column == col_Host || column == col_Address || column == col_State ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                                              : int(Qt::AlignRight | Qt::AlignVCenter);
  // The graph delegate casts this pointer back to TMonitor, so it must be stored as exactly that
  // type.
  if (role == Qt::UserRole) return QVariant::fromValue(static_cast<void*>(state.Monitor));
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && !sort) return {};
  switch (column) {
    case col_Host: return state.Row.HostName;
    case col_Address: return m.Address();
    case col_State: return StateText(m);
    case col_Sent: return sort ? QVariant(m.NextNumber()) : QVariant(QString::number(m.NextNumber()));
    // Round-trip times to the µs the kernel measured: tenths of a millisecond below 10 ms.
    case col_LastRTT:
      // Rows without a reply sort as -1, below any measured time, while their text is empty. The
      // other reply-based columns do the same.
      if (sort) return replied ? qlonglong{h.LastRTTUs} : -1;
      return replied ? RttText(static_cast<double>(h.LastRTTUs)) : QString();
    case col_RecentAverage:
      if (sort) return recent ? qlonglong{h.RecentAverageUs} : -1;
      return recent ? RttText(static_cast<double>(h.RecentAverageUs)) : QString();
    case col_RecentLowest:
      if (sort) return recent ? qlonglong{h.MinRTTUs} : -1;
      return recent ? RttText(static_cast<double>(h.MinRTTUs)) : QString();
    case col_RecentHighest:
      if (sort) return recent ? qlonglong{h.MaxRTTUs} : -1;
      return recent ? RttText(static_cast<double>(h.MaxRTTUs)) : QString();
    case col_RecentLoss:
      if (sort) return recent ? h.RecentLost : -1;
      return recent ? QStringLiteral("%1%").arg(h.RecentLost) : QString();
    case col_TotalLoss:
      if (sort) return replied ? QVariant(qlonglong{h.TotalLostPercent()}) : QVariant(-1);
      return replied ? QStringLiteral("%1%").arg(h.TotalLostPercent()) : QString();
    case col_Jitter:
      if (sort) return m.Jitter();
      return replied ? QStringLiteral("%1 ms").arg(m.Jitter(), 0, 'f', 1) : QString();
    case col_Graph:
      // The graph is only a picture, so screen readers get the newest time in words instead.
      if (role == Qt::AccessibleTextRole)
        return replied ? QStringLiteral("newest round-trip time %1").arg(RttText(static_cast<double>(h.LastRTTUs)))
                       : QStringLiteral("no reply yet");
      if (sort) return replied ? qlonglong{h.LastRTTUs} : -1;
      // No display text, because the graph delegate paints this cell from the monitor.
      return {};
    default: return {};
  }
}

QString TBoardModel::StateText(int row) const
{
  return StateText(*FRows[static_cast<size_t>(row)]->Monitor);
}

QString TBoardModel::StateText(const TMonitor& m)
{
  // Tested first, so a stopped row says Stopped whatever its last requests came to; a longer
  // outage likewise goes before a single loss.
  if (!m.Running()) return QStringLiteral("Stopped");
  if (m.NoReplyNoteShown())
    return QStringLiteral("No reply since ") + DateTimeToQt(m.LastReplyTime()).toString(QStringLiteral("HH:mm:ss"));
  return m.LatestSettledLost() ? QStringLiteral("Lost") : QStringLiteral("OK");
}

void TBoardModel::Renumber()
{
  // Needed after each removal or move, because PresentFrame finds a row's place through Index.
  for (size_t i = 0; i < FRows.size(); ++i) FRows[i]->Index = static_cast<int>(i);
}

int TBoardModel::AddRow(const TBoardRow& row)
{
  auto state = std::make_unique<TRowState>();
  state->Row = row;
  state->Monitor = FMonitorFactory(this);
  // The handlers below keep this plain pointer. It stays good when the unique_ptr moves into
  // FRows, as the state itself does not move.
  TRowState* s = state.get();
  // Every event that changes what a row shows marks just that row.
  const auto mark = [this, s] { MarkChanged(s); };
  connect(state->Monitor, &TMonitor::RequestSent, this, mark);
  connect(state->Monitor, &TMonitor::StatisticsChanged, this, mark);
  connect(state->Monitor, &TMonitor::RequestSettled, this, mark);
  connect(state->Monitor, &TMonitor::RunStarted, this, mark);
  connect(state->Monitor, &TMonitor::Stopped, this, mark);
  connect(state->Monitor, &TMonitor::StartFailed, this, [this, s](const QString& error) {
    MarkChanged(s);
    // The signal can come while StartRow is still waiting for its call to return; the error is
    // then stored for it, so that one failure is not reported twice.
    if (s->StartingNow) {
      s->FailedNow = true;
      s->StartError = error;
      return;
    }
    // Once its name was looked up.
    if (OnStartFailed) OnStartFailed(StartFailureText(s->Row.HostName, error));
  });
  // A copy for this row: later changes to Sinks reach only rows added after them.
  TSinkRequest request = Sinks;
  request.History = THistoryStore::Shared();
  request.Commands = FAlertCommands;
  request.Traces = FAlertTraces;
  request.Rules = UserAlertRules;
  // Looks up OnAlertNotice when a notice arrives, so the callback can be set or replaced after the
  // row was added.
  request.OnAlertNotice = [this](const QString& summary, const QString& body) {
    if (OnAlertNotice) OnAlertNotice(summary, body);
  };
  TTargetSinks::Attach(*state->Monitor, std::move(request));
  const int index = RowCount();
  state->Index = index;
  // The row is appended between the begin and end calls, as Qt requires, so that views and the
  // sorting proxy stay in step with FRows.
  beginInsertRows({}, index, index);
  FRows.push_back(std::move(state));
  endInsertRows();
  return index;
}

void TBoardModel::RemoveRow(int row)
{
  if (row < 0 || row >= RowCount()) return;
  beginRemoveRows({}, row, row);
  // Taken out of the vector first, so the state outlives its table row until the cleanup below is
  // done.
  std::unique_ptr<TRowState> state = std::move(FRows[static_cast<size_t>(row)]);
  FRows.erase(FRows.begin() + row);
  Renumber();
  endRemoveRows();
  // A frame may still be pending; without this PresentFrame would use the freed state.
  FChanged.erase(std::remove(FChanged.begin(), FChanged.end(), state.get()), FChanged.end());
  // The window holds a reference to the monitor, so it has to go first.
  delete state->Window.data();
  // The row is gone from the table: what its monitor says from now on marks nothing.
  disconnect(state->Monitor, nullptr, this, nullptr);
  // Only the connections to the model were cut, so other receivers still hear of this stop before
  // the monitor is deleted.
  state->Monitor->Stop();
  delete state->Monitor;
}

void TBoardModel::MoveRow(int from, int to)
{
  if (from < 0 || from >= RowCount() || to < 0 || to >= RowCount() || from == to) return;
  // Qt's destination is the row before which the moved one lands.
  if (!beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) return;
  std::unique_ptr<TRowState> state = std::move(FRows[static_cast<size_t>(from)]);
  FRows.erase(FRows.begin() + from);
  // Moving row 1 to 3: erasing shifts the later rows up by one, so inserting at 3 makes it row 3,
  // while Qt was told 4, counted before the removal.
  FRows.insert(FRows.begin() + to, std::move(state));
  Renumber();
  endMoveRows();
}

TMonitor& TBoardModel::Monitor(int row) const
{
  // Does not check the row; the caller must pass one from 0 to RowCount() - 1.
  return *FRows[static_cast<size_t>(row)]->Monitor;
}

TBoardRow TBoardModel::Row(int row) const
{
  return FRows[static_cast<size_t>(row)]->Row;
}

std::vector<TBoardRow> TBoardModel::Rows() const
{
  std::vector<TBoardRow> rows;
  for (const auto& state : FRows) rows.push_back(state->Row);
  return rows;
}

// The middle of the widest gap between the next sends of the running rows of this interval;
// 0 (at once) when none runs.
int64_t TBoardModel::SpreadPlace(uint32_t intervalMs) const
{
  const int64_t intervalNs = int64_t{intervalMs} * NsPerMs;
  std::vector<int64_t> phases;
  for (const auto& state : FRows) {
    const TMonitor& m = *state->Monitor;
    // Reduces each next send to its place within the interval, so that sends lying several
    // intervals apart can be compared.
    if (m.Running() && m.Interval() == intervalMs && m.NextSendNs() > 0) phases.push_back(m.NextSendNs() % intervalNs);
  }
  if (phases.empty()) return 0;
  std::sort(phases.begin(), phases.end());
  int64_t bestStart = phases.back();
  // The gap that wraps round the interval's end. With places 100, 300 and 400 of 1000 ms it is 100
  // + 1000 - 400 = 700, wider than the 200 and 100 between them, so the middle is 400 + 350 = 750.
  int64_t bestGap = phases.front() + intervalNs - phases.back();
  for (size_t i = 1; i < phases.size(); ++i) {
    if (phases[i] - phases[i - 1] > bestGap) {
      bestGap = phases[i] - phases[i - 1];
      bestStart = phases[i - 1];
    }
  }
  // The middle can lie past the end: a single row at 600 of 1000 ms has a gap of 1000, and 600 +
  // 500 wraps to 100.
  const int64_t phase = (bestStart + bestGap / 2) % intervalNs;
  const int64_t now = MonotonicNs();
  // Gives the next moment at that place, from now to less than one interval ahead. With now at 900
  // and the place at 100 of 1000 ms, the remainder is -800; adding the interval makes it 200 ms
  // from now.
  return now + ((phase - now % intervalNs) % intervalNs + intervalNs) % intervalNs;
}

bool TBoardModel::StartRow(int row, QString& error, int64_t firstSendNs)
{
  error.clear();
  // A row out of range returns false with an empty error text.
  if (row < 0 || row >= RowCount()) return false;
  TRowState& state = *FRows[static_cast<size_t>(row)];
  // A row that runs or is still looking up its name counts as started and is left alone.
  if (state.Monitor->Running() || state.Monitor->LookingUp()) return true;
  const uint16_t size = PingSizeFromText(QString::number(state.Row.Size));
  const uint32_t interval = IntervalFromText(QString::number(state.Row.Interval));
  // The row's place is taken as its run begins: for a name, once it has been looked up (on a
  // thread of its own, so that a dead name server holds back no other row and not the board).
  const auto firstSend = [this, interval, firstSendNs] {
    // 0 asks for a place to be worked out at the time of the call. The values are captured by copy
    // because that call may come after StartRow has returned.
    return firstSendNs != 0 ? firstSendNs : SpreadPlace(interval);
  };
  state.StartingNow = true;
  state.FailedNow = false;
  try {
    state.Monitor->StartLookingUp(state.Row.HostName, size, interval, firstSend);
  } catch (const std::exception& e) {
    state.FailedNow = true;
    state.StartError = QString::fromUtf8(e.what());
  }
  state.StartingNow = false;
  // True means only that nothing has failed so far; a lookup that fails later is told through
  // OnStartFailed.
  if (!state.FailedNow) return true;
  error = StartFailureText(state.Row.HostName, state.StartError);
  // An exception brings no signal that would mark the row, so it is marked here.
  MarkChanged(&state);
  return false;
}

QString TBoardModel::StartFailureText(const QString& host, const QString& error)
{
  return host + QStringLiteral(": ") + (error.isEmpty() ? QStringLiteral("Cannot start") : error);
}

void TBoardModel::StopRow(int row)
{
  if (row < 0 || row >= RowCount()) return;
  FRows[static_cast<size_t>(row)]->Monitor->Stop();
}

bool TBoardModel::StartAll(QString& error)
{
  error.clear();
  // Rows of one interval that start together take evenly spaced places; rows joining an interval
  // that already runs each take the middle of its widest gap.
  std::map<uint32_t, std::vector<int>> starting;
  for (int row = 0; row < RowCount(); ++row)
    if (!Monitor(row).Running())
      starting[IntervalFromText(QString::number(FRows[static_cast<size_t>(row)]->Row.Interval))].push_back(row);
  QStringList failures;
  // One base for all groups, a millisecond ahead.
  const int64_t base = MonotonicNs() + NsPerMs;
  for (const auto& [interval, rows] : starting) {
    // Asked once before the group starts; asked inside the loop, the group's own first row would
    // make the rest look like joiners.
    const bool joining = SpreadPlace(interval) != 0;
    const int64_t intervalNs = int64_t{interval} * NsPerMs;
    for (size_t k = 0; k < rows.size(); ++k) {
      // Four rows at 1000 ms get 0, 250, 500 and 750 ms after the base. Multiplying before
      // dividing keeps the places even when the count does not divide the interval.
      const int64_t first = joining ? 0
                                    : base + static_cast<int64_t>(k) * intervalNs / static_cast<int64_t>(rows.size());
      QString rowError;
      // A failure is noted and the remaining rows are still started.
      if (!StartRow(rows[k], rowError, first)) failures << rowError;
    }
  }
  error = failures.join(u'\n');
  return failures.isEmpty();
}

bool TBoardModel::AnyRunning() const
{
  return std::any_of(FRows.begin(), FRows.end(), [](const auto& state) { return state->Monitor->Running(); });
}

void TBoardModel::StopAll()
{
  for (int row = 0; row < RowCount(); ++row) {
    StopRow(row);
    // Everything sent before the stop reaches the row's record and history now, even when the
    // board closes next.
    FRows[static_cast<size_t>(row)]->Monitor->TellRequestsSentBeforeStop();
  }
}

std::vector<THostSample> TBoardModel::Samples() const
{
  std::vector<THostSample> samples;
  samples.reserve(FRows.size());
  for (const auto& state : FRows) samples.push_back(SampleOf(state->Row.HostName, *state->Monitor));
  return samples;
}

TPingForm* TBoardModel::OpenWindow(int row)
{
  if (row < 0 || row >= RowCount()) return nullptr;
  TRowState& state = *FRows[static_cast<size_t>(row)];
  // The window works on the row's own monitor and does not own it, which is why RemoveRow and the
  // destructor delete windows first.
  if (!state.Window) state.Window = new TPingForm(*state.Monitor);
  return state.Window;
}

void TBoardModel::MarkChanged(TRowState* state)
{
  if (state->Changed) return;
  state->Changed = true;
  FChanged.push_back(state);
  // A running timer is not restarted, so a steady stream of events cannot keep putting the frame
  // off.
  if (!FFrame.isActive()) FFrame.start();
}

// One notice per changed row; rows that did not change are not touched.
void TBoardModel::PresentFrame()
{
  std::vector<TRowState*> changed;
  // Swapped out first, so a row marked while the notices go out lands in the fresh list for the
  // next frame and not in the one being walked.
  changed.swap(FChanged);
  for (TRowState* state : changed) {
    // Cleared before the notice, or a change arriving during it would be ignored as already
    // marked.
    state->Changed = false;
    emit dataChanged(index(state->Index, 0), index(state->Index, col_Count - 1));
  }
}
