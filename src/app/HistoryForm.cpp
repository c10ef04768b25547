/*
 * Shows the recorded history of one host over a chosen range: graph, figures, outages and path
 * hops, with zooming and export. A change of host or range goes through StartRead, which numbers
 * the read and runs ReadHistory on a pool thread; the outcome is queued back to the main thread,
 * where ShowRead drops it unless its number is still the latest. ShowRead keeps the range in
 * memory, and ShowView draws the part between FViewSince and FViewUntil, so zooming reads no
 * samples again. Only the path hops are queried anew for each view, on the main thread.
 */
#include "HistoryForm.h"

#include "HistoryFormGraph.h"
#include "history/HistoryColumns.h"
#include "history/HistoryDb.h"
#include "history/HistoryExport.h"
#include "history/HistoryPathQuery.h"
#include "history/HistoryPathText.h"
#include "history/HistorySettings.h"
#include "history/HistoryStats.h"
#include "history/HistoryStore.h"
#include "history/HistoryTime.h"
#include "history/RecordCsv.h"
#include "settings/RegStoreError.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QThreadPool>
#include <QTreeWidget>

#include <algorithm>

namespace {

// 64 bits wide because the longest preset, 30 days, comes to 2,592,000,000 ms, more than a signed
// 32-bit int holds.
constexpr int64_t HourMs = 3600 * 1000;

// The figures' captions, in StatsLines' order.
const char* const FigureCaptions[] = {"Requests:",     "Lost:",        "Lost %:",
                                      "Average (ms):", "Median (ms):", "95th percentile (ms):",
                                      "Highest (ms):", "Jitter (ms):"};

}  // namespace

// Carries one read's outcome from the pool thread to the main thread. It holds plain data and no
// widgets, so ReadHistory can fill it away from the main thread, and ShowRead then moves its parts
// into the window.
struct THistoryForm::TRead {
  std::vector<QString> Hosts;
  QString Host;  // whose range was read: the one wanted, or the first
  THistoryRange Range;
  std::vector<THistoryOutage> Outages;
  QStringList Figures;
  QString Failure;  // for the status line
};

namespace {

// What the window shows of [since, until) of wanted's history in the file at path. On a thread of
// the pool: opens a connection of its own. Once stop answers true the outcome is no longer wanted,
// and the read ends early with an unfinished one.
THistoryForm::TRead ReadHistory(const QString& path, const QString& wanted, int64_t since, int64_t until,
                                const std::function<bool()>& stop)
{
  THistoryForm::TRead read;
  read.Range.SinceMs = since;
  // The range stays at least 1 ms long even when "From" lies after "To": since 5000 and until 4000
  // give [5000, 5001). LoadRange is skipped for such a choice, so the range then has no samples.
  read.Range.UntilMs = std::max(until, since + 1);
  try {
    THistoryDb db(path, THistoryDb::om_Existing);
    db.StopWhen(stop);
    read.Hosts = LoadHostNames(db);
    if (std::find(read.Hosts.begin(), read.Hosts.end(), wanted) != read.Hosts.end())
      read.Host = wanted;
    else if (!read.Hosts.empty())
      read.Host = read.Hosts.front();
    if (!read.Host.isEmpty() && until > since) read.Range = LoadRange(db, read.Host, since, until);
  } catch (const ERegStoreError& e) {
    // A missing file only means that nothing has been recorded so far, so it gets a plain note
    // instead of an error. Any other failure, or one after host names were loaded, is reported
    // with its text.
    read.Failure = e.Code() == ERROR_FILE_NOT_FOUND && read.Hosts.empty()
                       ? QStringLiteral("No history yet.")
                       : QStringLiteral("Cannot read the history: ") + HistoryErrorText(e);
  }
  // After a stop, figures and outages would be worked out for nothing, because ShowRead discards
  // this outcome by its number. After a failure the code goes on, so the figures are those of
  // whatever samples the range holds.
  if (stop()) return read;
  read.Outages = FindOutages(read.Range);
  read.Figures = StatsLines(ComputeStats(read.Range.Samples));
  return read;
}

}  // namespace

// Held in a replaceable function, so a caller can supply the file name without a dialog. An empty
// result means the choice was cancelled, and both exports then return without touching the status
// line.
std::function<QString(QWidget*, const QString&)> THistoryForm::ChooseExportFile = [](QWidget* owner,
                                                                                     const QString& filter) {
  return QFileDialog::getSaveFileName(owner, QStringLiteral("Export"), QString(), filter);
};

THistoryForm::THistoryForm(const QString& dbPath, QWidget* parent) : QWidget(parent, Qt::Window), FDbPath(dbPath)
{
  setWindowTitle(QStringLiteral("Echolant History"));
  // Closing the window deletes it. Whoever keeps a pointer to it needs a QPointer, as Open takes,
  // which turns null by itself.
  setAttribute(Qt::WA_DeleteOnClose);
  CreateControls();
  // The program waits for the reads under way as it ends: they end early instead.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [started = FReadsStarted] { started->store(0); });
  Reload();
}

// Tasks in the pool hold their own copy of the counter's pointer, so they can go on polling it
// after the window is gone. An outcome already queued finds its QPointer null and is dropped.
THistoryForm::~THistoryForm()
{
  FReadsStarted->store(0);  // no read's outcome is wanted any more
}

void THistoryForm::Open(QPointer<THistoryForm>& window)
{
  QString path = HistoryDbPath();
  if (THistoryStore* store = THistoryStore::Shared()) {
    // Flushed before any read starts, because the window reads the file through a connection of
    // its own and not through the writer.
    store->Writer().Flush();
    path = store->Writer().Path();
  }
  if (window) {
    // A window already open keeps the path it was made with and only reads again. A new one needs
    // no Reload here, since its constructor starts the first read.
    window->Reload();
  } else {
    window = new THistoryForm(path);
  }
  window->show();
  window->raise();
  window->activateWindow();
}

void THistoryForm::CreateControls()
{
  auto* layout = new QVBoxLayout(this);
  auto* choice = new QHBoxLayout;
  auto* hostLabel = new QLabel(QStringLiteral("&Host"));
  HostBox = new QComboBox;
  HostBox->setMinimumContentsLength(24);
  hostLabel->setBuddy(HostBox);
  auto* rangeLabel = new QLabel(QStringLiteral("&Range"));
  RangeBox = new QComboBox;
  // The items' order must match the hr_ values, because currentIndex() is compared with them in
  // ChosenRange and RangeChanged.
  RangeBox->addItems({QStringLiteral("Last hour"), QStringLiteral("Last 24 hours"), QStringLiteral("Last 7 days"),
                      QStringLiteral("Last 30 days"), QStringLiteral("From - to")});
  RangeBox->setCurrentIndex(hr_Day);
  rangeLabel->setBuddy(RangeBox);
  FromEdit = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1));
  ToEdit = new QDateTimeEdit(QDateTime::currentDateTime());
  for (QDateTimeEdit* edit : {FromEdit, ToEdit}) {
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    edit->setCalendarPopup(true);
    // Disabled at first because the window opens on a preset; RangeChanged and ShowFromTo enable
    // the fields for "From - to".
    edit->setEnabled(false);
  }
  FromEdit->setAccessibleName(QStringLiteral("From"));
  ToEdit->setAccessibleName(QStringLiteral("To"));
  ZoomOutButton = new QPushButton(QStringLiteral("&Zoom Out"));
  choice->addWidget(hostLabel);
  choice->addWidget(HostBox);
  choice->addWidget(rangeLabel);
  choice->addWidget(RangeBox);
  choice->addWidget(FromEdit);
  choice->addWidget(new QLabel(QStringLiteral("-")));
  choice->addWidget(ToEdit);
  choice->addStretch(1);
  choice->addWidget(ZoomOutButton);
  layout->addLayout(choice);

  Graph = new THistoryGraphView;
  Graph->setMinimumSize(720, 220);
  layout->addWidget(Graph, 1);

  auto* lower = new QHBoxLayout;
  auto* figures = new QFormLayout;
  // The labels are stored in caption order, and ShowView fills them by index from StatsLines, so a
  // new figure has to go at the same place in both. The accessible name drops the colon: "Lost %:"
  // becomes "Lost %".
  for (const char* caption : FigureCaptions) {
    auto* value = new QLabel;
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setAccessibleName(QString::fromLatin1(caption).chopped(1));
    figures->addRow(QString::fromLatin1(caption), value);
    FigureLabels.push_back(value);
  }
  lower->addLayout(figures);
  OutageList = new QTreeWidget;
  OutageList->setAccessibleName(QStringLiteral("Outages"));
  OutageList->setHeaderLabels({QStringLiteral("Outage start"), QStringLiteral("End"), QStringLiteral("Seconds"),
                               QStringLiteral("Requests lost")});
  OutageList->setRootIsDecorated(false);
  OutageList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  lower->addWidget(OutageList, 1);
  layout->addLayout(lower);

  // The hops of the part shown, as the path window shows them live.
  PathNote = new QLabel;
  PathNote->setAccessibleName(QStringLiteral("Path"));
  PathNote->setWordWrap(true);
  layout->addWidget(PathNote);
  HopTable = new QTableWidget(0, static_cast<int>(HopColumnTitles().size()));
  HopTable->setAccessibleName(QStringLiteral("Hops"));
  HopTable->setHorizontalHeaderLabels(HopColumnTitles());
  HopTable->verticalHeader()->hide();
  HopTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  HopTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab moves the focus on to the next control instead of walking through the table's cells.
  HopTable->setTabKeyNavigation(false);
  HopTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  HopTable->horizontalHeader()->setStretchLastSection(true);
  HopTable->setMinimumHeight(120);
  HopTable->hide();
  layout->addWidget(HopTable, 1);

  auto* buttons = new QHBoxLayout;
  ExportCsvButton = new QPushButton(QStringLiteral("Export &CSV…"));
  ExportPngButton = new QPushButton(QStringLiteral("Export &PNG…"));
  Status = new QLabel;
  Status->setAccessibleName(QStringLiteral("Status"));
  buttons->addWidget(Status, 1);
  buttons->addWidget(ExportCsvButton);
  buttons->addWidget(ExportPngButton);
  layout->addLayout(buttons);

  // The signals are connected only after the controls have their first values, so setting those
  // starts no reads. The FLoading check matters when ShowRead refills the box: clearing it would
  // otherwise overwrite FWantedHost and start another read, whose outcome could do the same again.
  connect(HostBox, &QComboBox::currentIndexChanged, this, [this] {
    if (FLoading) return;
    FWantedHost = HostBox->currentText();
    StartRead();
  });
  connect(RangeBox, &QComboBox::currentIndexChanged, this, [this] { RangeChanged(); });
  connect(FromEdit, &QDateTimeEdit::dateTimeChanged, this, [this] { StartRead(); });
  connect(ToEdit, &QDateTimeEdit::dateTimeChanged, this, [this] { StartRead(); });
  connect(ZoomOutButton, &QPushButton::clicked, this, &THistoryForm::ZoomOut);
  connect(Graph, &THistoryGraphView::ZoomRequested, this, &THistoryForm::ZoomTo);
  connect(OutageList, &QTreeWidget::itemSelectionChanged, this, &THistoryForm::OutageSelected);
  connect(ExportCsvButton, &QPushButton::clicked, this, &THistoryForm::ExportCsv);
  connect(ExportPngButton, &QPushButton::clicked, this, &THistoryForm::ExportPng);
}

void THistoryForm::Reload()
{
  StartRead();
}

// The host need not be in the box yet. If the file does not have it, ReadHistory falls back to the
// first host, and ShowRead then stores the one actually read in FWantedHost.
void THistoryForm::SelectHost(const QString& host)
{
  FWantedHost = host;
  StartRead();
}

void THistoryForm::ShowFromTo(int64_t sinceMs, int64_t untilMs)
{
  // Each of the three setters below may emit a change signal that leads to StartRead, which
  // returns while FLoading is set. The one read at the end then sees both new bounds together.
  FLoading = true;
  RangeBox->setCurrentIndex(hr_FromTo);
  FromEdit->setDateTime(QDateTime::fromMSecsSinceEpoch(sinceMs));
  ToEdit->setDateTime(QDateTime::fromMSecsSinceEpoch(untilMs));
  // Enabled here as well as in RangeChanged, which does not run when the box already stood at
  // "From - to" and its index did not change.
  FromEdit->setEnabled(true);
  ToEdit->setEnabled(true);
  FLoading = false;
  StartRead();
}

// The range is half-open, [since, until), in Unix milliseconds. With the clock at 10,000,000,
// "Last hour" gives [6,400,001, 10,000,001), which takes in a request sent at 10,000,000. The
// presets are worked out anew at each call, so Reload moves them along with the clock.
std::pair<int64_t, int64_t> THistoryForm::ChosenRange() const
{
  // The presets end just after now, so the newest request is in.
  const int64_t now = NowUnixMs() + 1;
  switch (RangeBox->currentIndex()) {
    case hr_Hour: return {now - HourMs, now};
    case hr_Day: return {now - 24 * HourMs, now};
    case hr_Week: return {now - 7 * 24 * HourMs, now};
    case hr_Month: return {now - 30 * 24 * HourMs, now};
    default: return {FromEdit->dateTime().toMSecsSinceEpoch(), ToEdit->dateTime().toMSecsSinceEpoch()};
  }
}

// The date fields keep their values while a preset is chosen, so going back to "From - to" reads
// the range they last held.
void THistoryForm::RangeChanged()
{
  const bool fromTo = RangeBox->currentIndex() == hr_FromTo;
  FromEdit->setEnabled(fromTo);
  ToEdit->setEnabled(fromTo);
  StartRead();
}

void THistoryForm::StartRead()
{
  if (FLoading) return;
  // Taken here, on the main thread, because the widgets must not be touched from the pool. The
  // task gets copies of all it needs.
  const std::pair<int64_t, int64_t> range = ChosenRange();
  // A read under way whose outcome this one replaces ends early.
  const uint64_t number = ++*FReadsStarted;
  Status->setText(QStringLiteral("Reading the history…"));
  // The task only carries the QPointer along; it is tested and used in the queued call on the main
  // thread, where the window is also destroyed, so the window cannot vanish between test and use.
  QThreadPool::globalInstance()->start([self = QPointer<THistoryForm>(this), number, path = FDbPath,
                                        wanted = FWantedHost, range, started = FReadsStarted] {
    const auto stop = [number, started] { return *started != number; };
    // Shared, so that copying the queued call copies a pointer and not all the samples.
    auto read = std::make_shared<TRead>(ReadHistory(path, wanted, range.first, range.second, stop));
    // Qt's application object outlives the pool's threads (it waits for them as it ends).
    QMetaObject::invokeMethod(
        qApp,
        [self, number, read] {
          if (self) self->ShowRead(number, *read);
        },
        Qt::QueuedConnection);
  });
}

// Takes the outcome by a non-const reference because it moves the range, outages and figures out
// of it; the caller must not use them afterwards.
void THistoryForm::ShowRead(uint64_t number, TRead& read)
{
  if (number != *FReadsStarted) return;  // a later read is under way: its outcome is the one to show
  FReadShown = number;
  FLoading = true;
  // The box is refilled only when the host names or their order differ, so an ordinary reload
  // leaves its list alone.
  bool sameHosts = static_cast<size_t>(HostBox->count()) == read.Hosts.size();
  for (int i = 0; sameHosts && i < HostBox->count(); ++i)
    sameHosts = HostBox->itemText(i) == read.Hosts[static_cast<size_t>(i)];
  if (!sameHosts) {
    HostBox->clear();
    for (const QString& host : read.Hosts) HostBox->addItem(host);
  }
  // With no hosts findText gives -1, which leaves nothing selected; ShowPath takes that as having
  // no path to show.
  HostBox->setCurrentIndex(HostBox->findText(read.Host));
  FLoading = false;
  FWantedHost = read.Host;
  Status->setText(read.Failure);
  FRange = std::move(read.Range);
  FOutages = std::move(read.Outages);
  FRangeFigures = std::move(read.Figures);
  // The saved views belong to the range just replaced, so they are dropped and the view starts
  // again at the whole new range.
  FZoomStack.clear();
  FViewSince = FRange.SinceMs;
  FViewUntil = FRange.UntilMs;

  // FOutages already holds the new outages here. With signals on, clearing a selected row could
  // call OutageSelected in the middle of the refill.
  OutageList->blockSignals(true);
  OutageList->clear();
  // Row i of the list is FOutages[i], and OutageSelected relies on it to find the outage again.
  // Sorting the list by itself would break that.
  for (const THistoryOutage& outage : FOutages) {
    auto* item = new QTreeWidgetItem(
        {QDateTime::fromMSecsSinceEpoch(outage.StartMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
         QDateTime::fromMSecsSinceEpoch(outage.EndMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
             (outage.Open ? QStringLiteral(" (still going)") : QString()),
         QString::number(outage.Seconds(), 'f', 3), QString::number(outage.Lost)});
    OutageList->addTopLevelItem(item);
  }
  OutageList->blockSignals(false);
  ShowView();
  emit RangeShown();
}

void THistoryForm::ShowView()
{
  const std::span<const THistorySample> shown = SamplesBetween(FRange.Samples, FViewSince, FViewUntil);
  Graph->SetSpan(shown, FViewSince, FViewUntil);
  // The whole range uses the figures already worked out on the pool thread; only a zoomed part is
  // computed here, from its own samples.
  const bool whole = FViewSince == FRange.SinceMs && FViewUntil == FRange.UntilMs;
  const QStringList lines = whole ? FRangeFigures : StatsLines(ComputeStats(shown));
  // Keeps what follows the first "=", so a line "name=12" shows as "12" beside its fixed caption.
  for (size_t i = 0; i < FigureLabels.size() && i < static_cast<size_t>(lines.size()); ++i)
    FigureLabels[i]->setText(lines[static_cast<qsizetype>(i)].section(u'=', 1));
  ZoomOutButton->setEnabled(!FZoomStack.empty());
  ShowPath(FViewSince, FViewUntil, false);
}

// Saves the view being left, not the new one: from [0, 1000), ZoomTo(200, 400) pushes {0, 1000},
// and ZoomOut brings that back. An empty or reversed stretch is ignored. The bounds are not held
// to the range read, so a view may reach past its samples.
void THistoryForm::ZoomTo(int64_t sinceMs, int64_t untilMs)
{
  if (untilMs <= sinceMs) return;
  FZoomStack.emplace_back(FViewSince, FViewUntil);
  FViewSince = sinceMs;
  FViewUntil = untilMs;
  ShowView();
}

void THistoryForm::ZoomOut()
{
  if (FZoomStack.empty()) return;
  std::tie(FViewSince, FViewUntil) = FZoomStack.back();
  FZoomStack.pop_back();
  ShowView();
}

void THistoryForm::OutageSelected()
{
  const QList<QTreeWidgetItem*> selected = OutageList->selectedItems();
  if (selected.isEmpty()) return;
  const THistoryOutage& outage = FOutages[static_cast<size_t>(OutageList->indexOfTopLevelItem(selected.front()))];
  // The outage with a tenth of its length on either side, so its edges show.
  const int64_t margin = std::max<int64_t>((outage.EndMs - outage.StartMs) / 10, 1000);
  // This has to come before the ShowPath call below: ZoomTo ends in a ShowPath for the widened
  // view, which the second call replaces with the outage's own hops. As the end is exclusive, an
  // open outage ending at 5000 is read up to 5001 to keep its last lost request.
  ZoomTo(outage.StartMs - margin, outage.EndMs + margin);
  // The hops of the outage itself: from its first lost request to the first answered one (or
  // its last lost one, for an outage still going).
  ShowPath(outage.StartMs, outage.EndMs + (outage.Open ? 1 : 0), true);
}

// Fills the note and hop table for [sinceMs, untilMs). Both are emptied and the table hidden
// first, so every early return leaves no hops of an earlier view behind. With outage set, the note
// also tells at which hop the loss began.
void THistoryForm::ShowPath(int64_t sinceMs, int64_t untilMs, bool outage)
{
  HopTable->setRowCount(0);
  PathNote->clear();
  HopTable->hide();
  if (HostBox->currentIndex() < 0 || untilMs <= sinceMs) return;
  const QString host = HostBox->currentText();
  TPathBooks books;
  try {
    THistoryDb db(FDbPath, THistoryDb::om_Existing);
    if (!PathHostKnown(db, host)) return;
    // The rounds are counted before they are loaded because this runs on the main thread: a
    // stretch with more than MaxPathRounds gets a hint to zoom in rather than a long wait.
    const int64_t rounds = CountPathRounds(db, host, sinceMs, untilMs);
    if (rounds == 0) {
      PathNote->setText(QStringLiteral("No path rounds in this stretch."));
      return;
    }
    if (rounds > MaxPathRounds) {
      PathNote->setText(QStringLiteral("%1 path rounds in this stretch: drag across the graph to choose at most %2 and"
                                       " see its hops.")
                            .arg(rounds)
                            .arg(MaxPathRounds));
      return;
    }
    books = BooksOfRounds(LoadPathRange(db, host, sinceMs, untilMs).Rounds);
  } catch (const ERegStoreError& e) {
    PathNote->setText(QStringLiteral("Cannot read the path history: ") + HistoryErrorText(e));
    return;
  }
  QString note = QStringLiteral("Path: %1 rounds, %2 hops, path loss %3 %")
                     .arg(books.Rounds())
                     .arg(books.HopCount())
                     .arg(QString::number(books.PathLossPercent(), 'f', 1));
  if (outage) {
    // Hops count from 1, which leaves 0 to mean that no hop showed the loss.
    const int began = LossBeganAt(books);
    note += began == 0 ? QStringLiteral("; no loss on the traced path in this outage.")
                       : QStringLiteral("; the loss began at hop %1 (%2).")
                             .arg(began)
                             .arg(books.Hop(began).Addresses().empty() ? QStringLiteral("no answer yet")
                                                                       : HopAddressesText(books.Hop(began)));
  }
  PathNote->setText(note);
  // Hop numbers start at 1 and table rows at 0, so hop 1 lands in row 0.
  for (int h = 1; h <= books.HopCount(); ++h) {
    const QStringList cells = HopCells(books, h);
    const int row = HopTable->rowCount();
    HopTable->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // Column 1 keeps the default left alignment; the others are set to the right.
      if (c != 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // A router that limits its own answers: greyed, and told why.
      if (books.Hop(h).RateLimited()) {
        item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        item->setToolTip(
            QStringLiteral("This router answers only some requests (it limits its own answers);"
                           " the hops after it lose less, so this is not loss on the path."));
      }
      HopTable->setItem(row, c, item);
    }
  }
  HopTable->show();
}

// Reads the table as tab-separated lines. item() gives null for a cell never set, so this relies
// on HopCells returning as many cells as HopColumnTitles has titles.
QStringList THistoryForm::HopRows() const
{
  QStringList rows;
  for (int r = 0; r < HopTable->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < HopTable->columnCount(); ++c) cells << HopTable->item(r, c)->text();
    rows << cells.join(u'\t');
  }
  return rows;
}

QString THistoryForm::PathNoteText() const
{
  return PathNote->text();
}

// A key press gets here only if the focused child did not accept it, so Backspace used for editing
// in a date field does not zoom out.
void THistoryForm::keyPressEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Backspace) {
    ZoomOut();
    return;
  }
  QWidget::keyPressEvent(event);
}

QStringList THistoryForm::Figures() const
{
  QStringList figures;
  for (const QLabel* label : FigureLabels) figures << label->text();
  return figures;
}

// Gives the times in UTC, while the list on screen shows them in local time, and leaves out the
// mark for an outage still going.
QStringList THistoryForm::OutageRows() const
{
  QStringList rows;
  for (const THistoryOutage& outage : FOutages)
    rows << IsoUtcTextFromMs(outage.StartMs) + u'\t' + IsoUtcTextFromMs(outage.EndMs) + u'\t' +
                QString::number(outage.Seconds(), 'f', 3) + u'\t' + QString::number(outage.Lost);
  return rows;
}

QString THistoryForm::StatusText() const
{
  return Status->text();
}

void THistoryForm::ExportCsv()
{
  const QString file = ChooseExportFile(this, QStringLiteral("CSV files (*.csv);;All files (*)"));
  if (file.isEmpty()) return;
  // Only the samples in the current view are exported, so zooming in narrows the file; host and
  // runs are those of the whole range read.
  THistoryRange shown;
  shown.Host = FRange.Host;
  shown.Runs = FRange.Runs;
  const std::span<const THistorySample> samples = SamplesBetween(FRange.Samples, FViewSince, FViewUntil);
  shown.Samples.assign(samples.begin(), samples.end());
  // QSaveFile writes to a temporary file and replaces the target only at commit(). If opening or
  // writing fails, commit() is not reached and an existing file stays as it was.
  QSaveFile out(file);
  // The leading :: picks the free function that writes the CSV; without it the name would mean
  // this method.
  const bool written = out.open(QIODevice::WriteOnly) && ::ExportCsv(shown, out) && out.commit();
  Status->setText(written ? QStringLiteral("Exported %1 requests to %2.").arg(shown.Samples.size()).arg(file)
                          : QStringLiteral("Cannot write %1: %2.").arg(file, out.errorString()));
}

void THistoryForm::ExportPng()
{
  const QString file = ChooseExportFile(this, QStringLiteral("PNG pictures (*.png);;All files (*)"));
  if (file.isEmpty()) return;
  // The format is named outright, so the picture is a PNG whatever extension the chosen name has.
  const bool written = Graph->Picture().save(file, "PNG");
  Status->setText(written ? QStringLiteral("Saved the graph to %1.").arg(file)
                          : QStringLiteral("Cannot write %1.").arg(file));
}
