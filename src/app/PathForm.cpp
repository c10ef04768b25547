/*
 * Runs the window that traces the path to one host. StartClick resumes the present trace or finds
 * the new host's address, directly or through a background lookup, and HostFound then replaces the
 * trace and connects it to the hop table, the list of route changes and the history. ShowRunState
 * derives the buttons and the status line from two pieces of state, FLooking and FTarget, so it is
 * called after each change to either. The model only borrows the trace, so it must be detached
 * before FTarget is replaced or destroyed.
 */
#include "PathForm.h"

#include "HostFields.h"
#include "PathGraphDelegate.h"
#include "PathModel.h"
#include "RowTable.h"
#include "history/HistoryStore.h"
#include "monitor/RunSettings.h"
#include "path/EnginePathProber.h"
#include "path/PathTarget.h"
#include "support/StrToIntDef.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <algorithm>
#include <vector>

namespace {

// The windows that Open made and that are still there.
std::vector<QPointer<TPathForm>>& OpenWindows()
{
  // A window that closes deletes itself, which turns its entry to null; Open sweeps such entries
  // out.
  static std::vector<QPointer<TPathForm>> windows;
  return windows;
}

}  // namespace

// Read when a window is made; windows already open keep the state of their own box.
bool TPathForm::NamesByDefault = true;

TPathForm::TPathForm(const QString& host, uint16_t size, uint32_t intervalMs) : FModel(new TPathModel(this))
{
  CreateControls();
  HostName->setText(host);
  Size->setText(QString::number(size));
  Interval->setText(QString::number(intervalMs));
  setWindowTitle(host.isEmpty() ? QStringLiteral("Echolant Path") : QStringLiteral("Echolant Path - ") + host);
  ShowRunState();
}

// FTarget is a member and goes before the base class deletes its children, the model among them.
TPathForm::~TPathForm()
{
  // The table lets go of the trace before it goes.
  FModel->SetTarget(nullptr);
}

// The window owns itself and is deleted when closed, so a caller that keeps the pointer needs a
// QPointer. With an empty host it still opens, and StartClick asks for one.
TPathForm* TPathForm::Open(const QString& host, uint16_t size, uint32_t intervalMs)
{
  auto* window = new TPathForm(host, size, intervalMs);
  window->setAttribute(Qt::WA_DeleteOnClose);
  std::vector<QPointer<TPathForm>>& windows = OpenWindows();
  windows.erase(std::remove(windows.begin(), windows.end(), nullptr), windows.end());
  windows.emplace_back(window);
  window->show();
  window->raise();
  window->activateWindow();
  window->StartClick();
  return window;
}

void TPathForm::DeleteAll()
{
  std::vector<QPointer<TPathForm>> windows;
  // The list is emptied before the first window is deleted, so nothing that runs during a deletion
  // finds a half-cleared list. Windows already gone are null, and deleting null does nothing.
  windows.swap(OpenWindows());
  for (const QPointer<TPathForm>& window : windows) delete window.data();
}

// Goes by the text the trace was started with, not by its address: a name and its address count as
// different hosts. Searching the top-level widgets also finds windows that Open did not make.
bool TPathForm::Traces(const QString& host)
{
  const QWidgetList windows = QApplication::topLevelWidgets();
  return std::any_of(windows.begin(), windows.end(), [&](QWidget* widget) {
    const auto* path = qobject_cast<TPathForm*>(widget);
    return path && path->FTarget && path->FTarget->Running() &&
           path->FTargetHost.compare(host, Qt::CaseInsensitive) == 0;
  });
}

void TPathForm::CreateControls()
{
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);

  auto* fields = new QHBoxLayout;
  const THostFields boxes = AddHostFields(fields);
  HostName = boxes.HostName;
  Size = boxes.Size;
  Interval = boxes.Interval;
  Names = new QCheckBox(QStringLiteral("&Names"));
  Names->setToolTip(QStringLiteral("Look up the reverse name of every address that answers"));
  Names->setChecked(NamesByDefault);
  Start = new QPushButton(QStringLiteral("&Start"));
  Stop = new QPushButton(QStringLiteral("S&top"));
  fields->addWidget(Names);
  fields->addWidget(Start);
  fields->addWidget(Stop);
  layout->addLayout(fields);

  Table = new QTableView;
  Table->setModel(FModel);
  Table->setAccessibleName(QStringLiteral("Hops"));
  SetUpRowTable(Table, TPathGraphDelegate::GraphHeight + 6);
  Table->setItemDelegateForColumn(TPathModel::col_Graph, new TPathGraphDelegate(Table));
  // Sample texts that set the column widths, in the order of the model's columns. A column added
  // to the model needs an entry here, or its pointer is null.
  static const char* const widest[TPathModel::col_Count] = {"30",      "router.example.net (255.255.255.255) 50%",
                                                            "1000000", "100.0%",
                                                            "9999 ms", "9999 ms",
                                                            "9999 ms", "9999 ms",
                                                            "9999 ms", "9999 ms",
                                                            ""};
  SetColumnWidths(Table, *FModel, widest);
  // Set after SetColumnWidths, so that this width in pixels is the one that stands.
  Table->setColumnWidth(TPathModel::col_Graph, TPathModel::GraphRequests + 8);
  Table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(Table, 3);

  auto* changesLabel = new QLabel(QStringLiteral("&Route changes"));
  Changes = new QTableWidget(0, 4);
  Changes->setAccessibleName(QStringLiteral("Route changes"));
  Changes->setHorizontalHeaderLabels(
      {QStringLiteral("Time"), QStringLiteral("Hop"), QStringLiteral("Before"), QStringLiteral("After")});
  Changes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Changes->setSelectionBehavior(QAbstractItemView::SelectRows);
  Changes->verticalHeader()->setVisible(false);
  Changes->horizontalHeader()->setStretchLastSection(true);
  Changes->setColumnWidth(2, 260);
  changesLabel->setBuddy(Changes);
  layout->addWidget(changesLabel);
  layout->addWidget(Changes, 1);

  Status = new QLabel;
  Status->setAccessibleName(QStringLiteral("Status"));
  statusBar()->addWidget(Status, 1);
  setCentralWidget(client);

  // Adds up the column widths, so it has to come after they are set.
  int tableWidth = 2 * Table->frameWidth() + 20;
  for (int column = 0; column < TPathModel::col_Count; ++column) tableWidth += Table->columnWidth(column);
  resize(tableWidth + 2 * layout->contentsMargins().left(), 560);

  connect(Start, &QPushButton::clicked, this, &TPathForm::StartClick);
  connect(Stop, &QPushButton::clicked, this, &TPathForm::StopClick);
  for (QLineEdit* box : {HostName, Size, Interval})
    connect(box, &QLineEdit::returnPressed, this, [this] {
      // Return does nothing during a lookup or a running trace, when Start is disabled.
      if (Start->isEnabled()) StartClick();
    });
  connect(Names, &QCheckBox::toggled, this, [this](bool on) {
    if (FTarget) FTarget->SetNamesEnabled(on);
  });
  // The status line follows the table's frames.
  connect(FModel, &QAbstractItemModel::dataChanged, this, &TPathForm::ShowRunState);
}

// Also writes the value used back into the box, so the user sees the correction: 50 becomes the
// minimum of 100, and 0 or text that is no number becomes the default.
uint32_t TPathForm::IntervalMs()
{
  const int typed = StrToIntDef(Interval->text().trimmed(), static_cast<int>(TPathTarget::DefaultIntervalMs));
  const uint32_t ms = typed <= 0 ? TPathTarget::DefaultIntervalMs
                                 : std::max(static_cast<uint32_t>(typed), TPathTarget::MinIntervalMs);
  Interval->setText(QString::number(ms));
  return ms;
}

void TPathForm::StartClick()
{
  const QString host = HostName->text().trimmed();
  if (host.isEmpty()) {
    ShowStatus(QStringLiteral("Type a host name or address to trace."));
    return;
  }
  if (FTarget && host == FTargetHost) {
    // The same host again: the trace goes on in the same books.
    FTarget->SetInterval(IntervalMs());
    FTarget->SetNamesEnabled(Names->isChecked());
    FTarget->Start();
    ShowRunState();
    return;
  }
  // Null unless the text is itself an address, which then needs no lookup.
  const QHostAddress literal(host);
  if (!literal.isNull()) {
    HostFound(host, literal);
    return;
  }
  // A name is looked up in the background; the window stays live and Stop cancels it.
  FLooking = true;
  ShowStatus(QStringLiteral("Looking up %1…").arg(host));
  // Updates the buttons only: while FLooking is set, it returns before the status line, and the
  // text above stays.
  ShowRunState();
  FLookupId = QHostInfo::lookupHost(host, this, [this, host](const QHostInfo& info) {
    // Drops a result that arrives after Stop, which clears FLooking, or that belongs to an earlier
    // lookup than the latest one. As the window is the call's context, no result is delivered once
    // it is destroyed.
    if (!FLooking || info.lookupId() != FLookupId) return;
    FLooking = false;
    FLookupId = -1;
    const QHostAddress address = PreferredAddress(info.addresses());
    if (info.error() != QHostInfo::NoError || address.isNull()) {
      // Comes before ShowStatus because, with an earlier trace in the window, it writes that
      // trace's status line, which would cover the error.
      ShowRunState();
      ShowStatus(QStringLiteral("Cannot find the address of %1: %2")
                     .arg(host, info.error() != QHostInfo::NoError ? info.errorString()
                                                                   : QStringLiteral("it has no IPv4 or IPv6 address")));
      return;
    }
    HostFound(host, address);
  });
}

void TPathForm::HostFound(const QString& host, const QHostAddress& address)
{
  QString error;
  std::unique_ptr<TPathProber> prober = ProberFactory ? ProberFactory(address, PingSizeFromText(Size->text()), error)
                                                      : nullptr;
  // On failure the earlier trace, its table and its route changes stay as they were. Without a
  // factory the error is empty and the general message is shown.
  if (!prober) {
    ShowRunState();
    ShowStatus(error.isEmpty() ? QStringLiteral("Cannot trace %1.").arg(host) : error);
    return;
  }
  // The assignment below destroys the old trace, so the model has to let go of it first.
  FModel->SetTarget(nullptr);
  FTarget = std::make_unique<TPathTarget>(std::move(prober));
  FTargetHost = host;
  FTarget->SetInterval(IntervalMs());
  FTarget->SetNamesEnabled(Names->isChecked());
  connect(FTarget.get(), &TPathTarget::RouteChanged, this, &TPathForm::AddRouteChange);
  FModel->SetTarget(FTarget.get());
  Changes->setRowCount(0);
  setWindowTitle(QStringLiteral("Echolant Path - ") + host);
  // Every round and route change goes into the history, as the pings do.
  if (THistoryStore* history = THistoryStore::Shared()) history->WatchPath(*FTarget, host);
  // Started last, when the table, the route changes and the history are already attached.
  FTarget->Start();
  ShowRunState();
}

// Ends a lookup, a trace or neither. The stopped trace is kept, so its figures stay on show and
// Start can continue it.
void TPathForm::StopClick()
{
  if (FLooking) {
    FLooking = false;
    QHostInfo::abortHostLookup(FLookupId);
    FLookupId = -1;
  }
  if (FTarget) FTarget->Stop();
  ShowRunState();
}

void TPathForm::AddRouteChange(const TRouteChange& change)
{
  const int row = Changes->rowCount();
  Changes->insertRow(row);
  // Microseconds to milliseconds, then to local time: 1500000 becomes 1500 ms.
  const QString time =
      QDateTime::fromMSecsSinceEpoch(change.TimeUtcUs / 1000).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
  const QStringList cells = {time, QString::number(change.Hop), change.Before.join(QStringLiteral(", ")),
                             change.After.join(QStringLiteral(", "))};
  for (int column = 0; column < cells.size(); ++column)
    Changes->setItem(row, column, new QTableWidgetItem(cells[column]));
}

void TPathForm::ShowRunState()
{
  // A lookup counts as running, so that Stop can cancel it and the host cannot be edited
  // meanwhile.
  const bool running = FLooking || (FTarget && FTarget->Running());
  Start->setEnabled(!running);
  Stop->setEnabled(running);
  HostName->setReadOnly(running);
  if (FLooking || !FTarget) return;
  const TPathBooks& books = FTarget->Books();
  QString text = FTargetHost;
  // The address is added only when it differs from what was typed, so a trace to a literal address
  // does not name it twice.
  if (FTarget->Destination() != FTargetHost) text += QStringLiteral(" (") + FTarget->Destination() + u')';
  if (books.Rounds() == 0) {
    text += FTarget->Running() ? QStringLiteral(": tracing…") : QStringLiteral(": stopped");
  } else {
    // 0 means that the destination has not answered. Otherwise the number of hops is also the
    // destination's hop number: with 12, hop 12 supplies the path loss.
    const int reached = FModel->ReachedHops();
    // The path's loss is the destination's, whatever the routers before it lose.
    text +=
        reached > 0
            ? QStringLiteral(": %1 hops, path loss %2%").arg(reached).arg(books.Hop(reached).LossPercent(), 0, 'f', 1)
            : QStringLiteral(": not reached within %1 hops").arg(books.HopCount());
    if (!FTarget->Running()) text += QStringLiteral(" (stopped)");
  }
  ShowStatus(text);
}

void TPathForm::ShowStatus(const QString& text)
{
  Status->setText(text);
}

// Stopping first also cancels a lookup still under way. A window without delete-on-close is merely
// hidden here, and its trace would otherwise run on.
void TPathForm::closeEvent(QCloseEvent* event)
{
  StopClick();
  event->accept();
}
