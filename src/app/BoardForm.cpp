/*
 * Builds a window around a table of hosts and turns clicks, keys and menu choices into calls on
 * the board model, which does the pinging through its monitors. The constructor makes the controls
 * first, then the menus and connections, then sets the model's callbacks and sinks, and adds rows
 * last, because each step uses what came before it. The table shows the model through a sorting
 * proxy, so an index from the view must be mapped to a model row before the model is asked about
 * it. Reports from clicks, late start failures and the history store meet in one status label.
 */
#include "BoardForm.h"

#include "AlertsForm.h"
#include "BoardGraphDelegate.h"
#include "BoardTextDelegate.h"
#include "HistoryForm.h"
#include "HostFields.h"
#include "PathForm.h"
#include "PingForm.h"
#include "RowTable.h"
#include "cmdline/BoardCommandLine.h"
#include "cmdline/CommandLine.h"
#include "history/HistoryStore.h"
#include "monitor/RunSettings.h"
#include "path/PathTarget.h"
#include "report/DesktopNotifications.h"
#include "settings/MyReg.h"
#include "settings/SettingsKeys.h"
#include "settings/WinReg.h"
#include "support/MessageBox.h"
#include "support/StrToIntDef.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>

TBoardForm::TBoardForm(const QStringList& arguments, TBoardModel::TMonitorFactory monitorFactory)
    : FModel(new TBoardModel(std::move(monitorFactory), this)), FDesktop(std::make_unique<TDesktopNotifications>())
{
  // Must come first: CreateMenus may write to the Status label at once, and ConnectControls
  // connects the buttons, the table and the timer made here.
  CreateControls();
  CreateMenus();
  ConnectControls();

  QStringList rest = arguments;
  QString recordFile, recordError;
  // A bad option is reported, but the window is built all the same.
  if (!TakeRecordOption(rest, recordFile, recordError)) LogMessageBox(recordError, QStringLiteral("Error"), MB_OK);
  // A missing value means on, as in the main window.
  const bool notify = ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, NotifyOnOutageValue, 1) != 0;
  // With notifications off the callback stays empty, which the model checks before calling it. The
  // outage callback below is set either way, and NotifyOutages carries the choice.
  if (notify)
    FModel->OnAlertNotice = [this](const QString& summary, const QString& body) { FDesktop->Notify(summary, body); };
  // Reached only by starts that fail after StartRow has returned, such as a name that could not be
  // looked up; failures at once come back through StartRow's error text.
  FModel->OnStartFailed = [this](const QString& message) { ShowStatus(message); };
  // AddRow copies Sinks for each new row, so all of these fields must be filled in before the loop
  // below adds the first one.
  FModel->Sinks.NotifyOutages = notify;
  FModel->Sinks.OnOutageNotice = [this](const QString& summary, const QString& body) {
    FDesktop->Notify(summary, body);
  };
  // Every row appends to the same file, a line per request in one write each; the host column
  // tells them apart.
  FModel->Sinks.RecordFile = recordFile;
  FModel->Sinks.OnRecordProblem = [this](const QString& message) { ShowStatus(message); };

  const TBoardArguments given = ReadBoardArguments(rest);
  FSavedRows = given.Rows.empty();
  // Goes straight to the model and not through AddClick, so loading neither writes the rows back
  // nor starts them.
  for (const TBoardRow& row : FSavedRows ? LoadBoardRows() : given.Rows) FModel->AddRow(row);
  // Left and top can be given separately; each move keeps the other coordinate as it is.
  if (given.Left) move(*given.Left, y());
  if (given.Top) move(x(), *given.Top);
  FAutoStart = given.AutoStart;
  if (FAutoStart > 0) AutoStartTimer->start();
}

// Defined here because the header only forward-declares TDesktopNotifications, and the unique_ptr
// needs the complete type to delete it.
TBoardForm::~TBoardForm() = default;

void TBoardForm::CreateControls()
{
  setWindowTitle(QStringLiteral("Echolant Board"));
  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);

  auto* fields = new QHBoxLayout;
  const THostFields boxes = AddHostFields(fields);
  HostName = boxes.HostName;
  Size = boxes.Size;
  Interval = boxes.Interval;
  Add = new QPushButton(QStringLiteral("&Add"));
  fields->addWidget(Add);
  layout->addLayout(fields);

  auto* buttons = new QHBoxLayout;
  Start = new QPushButton(QStringLiteral("&Start"));
  Stop = new QPushButton(QStringLiteral("S&top"));
  Remove = new QPushButton(QStringLiteral("&Remove"));
  StartAll = new QPushButton(QStringLiteral("Start A&ll"));
  StopAll = new QPushButton(QStringLiteral("Stop Al&l"));
  Path = new QPushButton(QStringLiteral("&Path"));
  Path->setToolTip(QStringLiteral("Trace the path to the selected hosts"));
  for (QPushButton* button : {Start, Stop, Remove, StartAll, StopAll, Path}) buttons->addWidget(button);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  FSorted = new QSortFilterProxyModel(this);
  FSorted->setSourceModel(FModel);
  // The sort role yields raw numbers, so 10 ms sorts after 9 ms; sorting the displayed text would
  // put it before.
  FSorted->setSortRole(TBoardModel::SortRole);
  Table = new QTableView;
  Table->setModel(FSorted);
  Table->setAccessibleName(QStringLiteral("Hosts"));
  Table->setSortingEnabled(true);
  // Has to follow setSortingEnabled, which itself sorts by the header's current column.
  Table->sortByColumn(-1, Qt::AscendingOrder);  // the rows' own order until a header is clicked
  // 20 + 6 = 26 pixels: the graph delegate trims 2 at the top and 2 at the bottom, which leaves
  // 22, enough for the graph's full 20.
  SetUpRowTable(Table, TBoardGraphDelegate::GraphHeight + 6);
  Table->setItemDelegate(new TBoardTextDelegate(Table));
  // A column's delegate takes precedence over the table's general one. The view does not take
  // ownership of delegates, so both get the table as parent.
  Table->setItemDelegateForColumn(TBoardModel::col_Graph, new TBoardGraphDelegate(Table));
  // One sample text for each column, in the order of the model's column constants; a new column
  // needs its entry at the same place. The graph's is empty because its width is set in pixels
  // just below.
  static const char* const widest[TBoardModel::col_Count] = {"gateway.example.net",
                                                             "255.255.255.255",
                                                             "No reply since 00:00:00",
                                                             "1000000",
                                                             "9999 ms",
                                                             "9999 ms",
                                                             "9999 ms",
                                                             "9999 ms",
                                                             "100%",
                                                             "100%",
                                                             "9999.9 ms",
                                                             ""};
  SetColumnWidths(Table, *FModel, widest);
  Table->setColumnWidth(TBoardModel::col_Graph, TBoardGraphDelegate::GraphWidth + 8);
  Table->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(Table, 1);

  Status = new QLabel;
  Status->setAccessibleName(QStringLiteral("Status"));
  statusBar()->addWidget(Status, 1);
  setCentralWidget(client);
  // Wide enough for every column, graph included, where the screen allows.
  int tableWidth = 2 * Table->frameWidth() + Table->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < TBoardModel::col_Count; ++column) tableWidth += Table->columnWidth(column);
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen a width of 1920 is assumed, so the cap below still has a value.
  const int screenWidth = screen ? screen->availableGeometry().width() : 1920;
  resize(std::min(tableWidth + 2 * layout->contentsMargins().left(), screenWidth), 420);

  AutoStartTimer = new QTimer(this);
  AutoStartTimer->setInterval(1000);
}

void TBoardForm::CreateMenus()
{
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* history = file->addAction(QStringLiteral("&History…"));
  QAction* alerts = file->addAction(QStringLiteral("&Alerts…"));
  connect(alerts, &QAction::triggered, this, [this] { TAlertsForm::Open(FAlertsForm, this); });
  file->addSeparator();
  QAction* exit = file->addAction(QStringLiteral("E&xit"));
  connect(history, &QAction::triggered, this, [this] { THistoryForm::Open(FHistoryForm); });
  connect(exit, &QAction::triggered, this, &QWidget::close);
  // The rows' runs go into the history (the model watches each row's monitor); a failure of the
  // history file stays on the status line beside what later clicks report, and the runs go on.
  if (THistoryStore* store = THistoryStore::Shared()) {
    // Picks up a failure from before this window existed, since the signal is connected only
    // afterwards.
    FHistoryNotice = store->FailureMessage();
    ShowStatus(QString());
    connect(store, &THistoryStore::Failed, this, [this](const QString& message) {
      FHistoryNotice = message;
      // Empty text leaves the new notice alone on the line and drops the last click's report.
      ShowStatus(QString());
    });
  }
}

void TBoardForm::ConnectControls()
{
  connect(Add, &QPushButton::clicked, this, &TBoardForm::AddClick);
  for (QLineEdit* box : {HostName, Size, Interval})
    connect(box, &QLineEdit::returnPressed, this, &TBoardForm::AddClick);
  connect(Remove, &QPushButton::clicked, this, &TBoardForm::RemoveClick);
  connect(Start, &QPushButton::clicked, this, &TBoardForm::StartClick);
  connect(Stop, &QPushButton::clicked, this, &TBoardForm::StopClick);
  connect(StartAll, &QPushButton::clicked, this, &TBoardForm::StartAllClick);
  connect(StopAll, &QPushButton::clicked, FModel, &TBoardModel::StopAll);
  Table->installEventFilter(this);
  connect(Table, &QTableView::doubleClicked, this, &TBoardForm::OpenRowWindow);
  connect(Path, &QPushButton::clicked, this, &TBoardForm::PathClick);
  Table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    const QModelIndex index = Table->indexAt(point);
    if (!index.isValid()) return;
    // The row number is fixed when the menu opens; OpenRowPath and OpenWindow check its range
    // again when an entry is chosen.
    QMenu* menu = RowMenu(FSorted->mapToSource(index).row());
    // popup returns at once and the menu's parent is the form, so without this every menu opened
    // would stay in memory until the form goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(Table->viewport()->mapToGlobal(point));
  });
  connect(AutoStartTimer, &QTimer::timeout, this, [this] {
    // Asked once a second until it answers true; then the timer stops, so the rows are started
    // this way only once.
    if (!Timer2Tick(FAutoStart)) return;
    AutoStartTimer->stop();
    StartAllClick();
  });
}

bool TBoardForm::eventFilter(QObject* watched, QEvent* event)
{
  // The Delete key in the table removes the selected rows.
  if (watched == Table && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    RemoveClick();
    // Returning true keeps the key from the table itself; every other event goes on to the base
    // class.
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TBoardForm::AddClick()
{
  const QString host = HostName->text().trimmed();
  if (host.isEmpty()) {
    ShowStatus(QStringLiteral("Type a host name or address to add."));
    return;
  }
  // A host added while others run joins them at once, in the widest gap of its interval.
  const bool join = FModel->AnyRunning();
  // Text that is no number falls back to 64 and 1000. The numbers are stored as typed and brought
  // into range only when the row starts. A host already on the board is not looked for, so adding
  // it again gives a second row.
  const int row = FModel->AddRow({host, StrToIntDef(Size->text(), 64), StrToIntDef(Interval->text(), 1000)});
  HostName->clear();
  // Saved before the start below, so a host that fails to start stays in the list.
  SaveRows();
  QString error;
  if (join && !FModel->StartRow(row, error)) ShowStatus(error);
}

void TBoardForm::RemoveClick()
{
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // With rows 4 and 1 selected, 4 goes first and 1 keeps its number; the other way round, old row
  // 4 would have become 3.
  for (const int row : rows) FModel->RemoveRow(row);
  SaveRows();
}

void TBoardForm::StartClick()
{
  QStringList failures;
  for (const int row : SelectedRows()) {
    QString error;
    if (!FModel->StartRow(row, error)) failures << error;
  }
  // Without failures the joined text is empty, which clears the report of an earlier click.
  ShowStatus(failures.join(QStringLiteral("; ")));
}

void TBoardForm::StopClick()
{
  for (const int row : SelectedRows()) FModel->StopRow(row);
}

void TBoardForm::StartAllClick()
{
  QString error;
  FModel->StartAll(error);
  // The model puts one failure on each line; the status label has a single line, so they are
  // joined with semicolons.
  ShowStatus(error.replace(u'\n', QStringLiteral("; ")));
}

std::vector<int> TBoardForm::SelectedRows() const
{
  std::vector<int> rows;
  for (const QModelIndex& index : Table->selectionModel()->selectedRows())
    rows.push_back(FSorted->mapToSource(index).row());
  // Sorting through reverse iterators gives descending order: 1, 4, 2 becomes 4, 2, 1.
  std::sort(rows.rbegin(), rows.rend());
  return rows;
}

void TBoardForm::SaveRows()
{
  if (!FSavedRows) return;
  // A failed save is only reported; the rows stay on the board and go on running.
  try {
    SaveBoardRows(FModel->Rows());
  } catch (const std::exception& e) {
    ShowStatus(QString::fromUtf8(e.what()));
  }
}

void TBoardForm::ShowStatus(const QString& text)
{
  QStringList parts;
  if (!FHistoryNotice.isEmpty()) parts << FHistoryNotice;
  if (!text.isEmpty()) parts << text;
  Status->setText(parts.join(QStringLiteral(" — ")));
}

void TBoardForm::OpenRowWindow(const QModelIndex& index)
{
  // An invalid index maps to row -1, for which the model returns null. For a row whose window is
  // still there, the same window comes back, so it is raised rather than opened twice.
  TPingForm* window = FModel->OpenWindow(FSorted->mapToSource(index).row());
  if (!window) return;
  window->show();
  window->raise();
  window->activateWindow();
}

void TBoardForm::OpenRowPath(int row)
{
  if (row < 0 || row >= FModel->RowCount()) return;
  const TBoardRow r = FModel->Row(row);
  // The stored numbers go through the same text parsers that StartRow uses, so the path gets the
  // size the row pings with; the interval is then raised to the path's minimum if it is shorter.
  TPathForm::Open(r.HostName, PingSizeFromText(QString::number(r.Size)),
                  std::max(IntervalFromText(QString::number(r.Interval)), TPathTarget::MinIntervalMs));
}

void TBoardForm::PathClick()
{
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) ShowStatus(QStringLiteral("Select the hosts whose path to trace."));
  // SelectedRows is highest first, so walking it backwards opens the windows in the model's row
  // order.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) OpenRowPath(*row);
}

QMenu* TBoardForm::RowMenu(int row)
{
  auto* menu = new QMenu(this);
  connect(menu->addAction(QStringLiteral("Trace &Path")), &QAction::triggered, this, [this, row] { OpenRowPath(row); });
  // OpenRowWindow expects an index of the proxy, as a double-click gives it, so the model row is
  // mapped the other way first.
  connect(menu->addAction(QStringLiteral("Open &Window")), &QAction::triggered, this,
          [this, row] { OpenRowWindow(FSorted->mapFromSource(FModel->index(row, 0))); });
  return menu;
}

void TBoardForm::closeEvent(QCloseEvent* event)
{
  // Stops the runs while the model and its sinks still exist, so that the last requests can still
  // reach the record and the history.
  FModel->StopAll();
  event->accept();
}
