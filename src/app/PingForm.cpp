#include "PingForm.h"

#include "AboutForm.h"
#include "AlertsForm.h"
#include "BoardForm.h"
#include "FormControls.h"
#include "HistoryForm.h"
#include "PaintBox.h"
#include "PathForm.h"
#include "ValueLabel.h"
#include "WindowPlacement.h"
#include "graph/LabelModel.h"
#include "monitor/RunSettings.h"
#include "path/PathTarget.h"
#include "report/DesktopNotifications.h"
#include "support/InstanceNotice.h"
#include "support/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>

namespace {

QString& TitleStorage()
{
  static QString title = QStringLiteral("Echolant");
  return title;
}

// Liberation Sans (fonts-liberation) answers for Arial with the same metrics.
QFont ArialFont(int pixelHeight)
{
  return PixelFont(QStringLiteral("Arial"), pixelHeight);
}

// A label that sizes itself to its caption; the design width is the least it takes.
QLabel* AutoLabel(QWidget* parent, int left, int top, int width, int height, const QString& caption)
{
  QLabel* label = MakeLabel(parent, QRect(left, top, width, height), caption);
  AutoSizeLabel(label, width);
  return label;
}

// The value of a result line. It starts as wide as the window allows; each new value fits it to
// its text (SetResultLineText), so that a change repaints little more than the text.
QLabel* ValueLabel(QWidget* parent, int top)
{
  constexpr int Left = 104;
  return new TValueLabel(parent, QRect(Left, top, parent->width() - Left, 16));
}

}  // namespace

QString ApplicationTitle()
{
  return TitleStorage();
}

void SetApplicationTitle(const QString& title)
{
  TitleStorage() = title;
}

void EnableEdit(QLineEdit* edit, bool value)
{
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, ColorToQColor(value ? clWindow : clBtnFace));
  edit->setPalette(palette);
  edit->setEnabled(value);
}

TPingForm::TPingForm(const QStringList& arguments, TPingFactory pingFactory)
    : FMonitor(new TMonitor(std::move(pingFactory), this))
{
  Graph = std::make_unique<TPingGraph>(FMonitor->History(), Canvas, Labels);
  Timer1 = FMonitor->Timer();
  // Counted for the metrics page, kept and reported from the first request on.
  AttachSinks();
  CreateControls();
  WatchMonitor();
  FormCreate(arguments);
}

TPingForm::TPingForm(TMonitor& monitor) : FMonitor(&monitor), FOwnsMonitor(false)
{
  setAttribute(Qt::WA_DeleteOnClose);
  Graph = std::make_unique<TPingGraph>(FMonitor->History(), Canvas, Labels);
  Timer1 = FMonitor->Timer();
  CreateControls();
  WatchMonitor();
  RecordButton->setVisible(false);
  NotifyButton->setVisible(false);
  FormCreate({});
  ShowMonitorState();
}

// An owned monitor, and with it the pinger, goes with the window (as its child); requests still
// in flight no longer reach it.
TPingForm::~TPingForm() = default;

void TPingForm::ShowMonitorState()
{
  setWindowTitle(QStringLiteral("Echolant: ") + FMonitor->Host());
  HostName->setEditText(FMonitor->Host());
  Size->setText(QString::number(FMonitor->Size()));
  Interval->setText(QString::number(FMonitor->Interval()));
  Graph->SetMaxMinGraphPoints();
  if (FMonitor->History().ReceiveCount > 0) Graph->ShowStatistics();
  if (FMonitor->NextNumber() > 0) RequestSent(FMonitor->NextNumber() - 1);
  Connected = FMonitor->Running();
  EnableEdit(Size, !Connected);
  EnableEdit(Interval, !Connected);
  Start->setEnabled(!Connected);
  Stop->setEnabled(Connected);
}

void TPingForm::CreateControls()
{
  setWindowTitle(ApplicationTitle());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(ArialFont(13));

  auto* client = new QWidget(this);
  client->setFixedSize(409, 263);
  client->setAutoFillBackground(true);
  QPalette face = client->palette();
  face.setColor(QPalette::Window, ColorToQColor(clBtnFace));
  client->setPalette(face);
  setCentralWidget(client);

  CreateResultLines(client);
  CreateFields(client);
  CreateMenus();

  Timer2 = new QTimer(this);
  Timer2->setInterval(1000);
  ConnectControls();

  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // The designed position, moved onto the primary screen where the whole window would not fit there.
  layout()->activate();
  const QScreen* primary = QGuiApplication::primaryScreen();
  move(PlaceOnScreen({1248, 205}, frameGeometry().size(), primary ? primary->availableGeometry() : QRect()));
}

// The graph with its frame and scale, and the six result lines with their captions, in the
// order of the window's design (which is the order of creation, and so of stacking).
void TPingForm::CreateResultLines(QWidget* client)
{
  Bevel1 = new QFrame(client);
  Bevel1->setGeometry(37, 203, 364, 53);
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);

  Label12 = AutoLabel(client, 8, 176, 60, 16, QStringLiteral("Total Lost:"));
  Label12->setFont(ArialFont(13));

  PaintBox1 = new TPaintBox(Canvas, client);
  PaintBox1->setGeometry(39, 204, 360, 50);
  PaintBox1->setAccessibleName(QStringLiteral("Round-trip time graph"));
  PaintBox1->OnFirstShow = [this] {
    Graph->PaintBox1Paint();
    PresentFrame();
  };
  PaintBox1->Description = [this] { return GraphDescription(); };

  Label16 = AutoLabel(client, 8, 12, 27, 16, QStringLiteral("Host"));
  Label17 = AutoLabel(client, 8, 40, 26, 16, QStringLiteral("Size"));
  Label18 = AutoLabel(client, 168, 40, 40, 16, QStringLiteral("Interval"));

  auto makeScaleLabel = [&](int top, const QString& caption) {
    // Fixed size, the text ending at x = 36.
    QLabel* label = MakeLabel(client, QRect(0, top, 36, 14), caption, Qt::AlignRight);
    label->setFont(ArialFont(11));
    return label;
  };
  TopScaleLabel = makeScaleLabel(197, QStringLiteral("1000 -"));
  BottomScaleLabel = makeScaleLabel(236, QStringLiteral("10 -"));
  MidScaleLabel = makeScaleLabel(217, QStringLiteral("100 -"));

  Label1 = AutoLabel(client, 8, 96, 85, 16, QStringLiteral("Last Received:"));
  LastPacketLabel = ValueLabel(client, 96);
  Label3 = AutoLabel(client, 8, 116, 71, 16, QStringLiteral("Recent RTT:"));
  RecentRTTLabel = ValueLabel(client, 116);
  Label4 = AutoLabel(client, 8, 156, 57, 16, QStringLiteral("Total RTT:"));
  TotalRTTLabel = ValueLabel(client, 156);
  TotalLostLabel = ValueLabel(client, 176);
  Label2 = AutoLabel(client, 8, 136, 74, 16, QStringLiteral("Recent Lost:"));
  RecentLostLabel = ValueLabel(client, 136);

  Bevel3 = new QFrame(client);
  Bevel3->setGeometry(8, 68, 394, 5);
  Bevel3->setFrameStyle(QFrame::HLine | QFrame::Sunken);

  Label5 = AutoLabel(client, 104, 40, 32, 16, QStringLiteral("bytes"));
  Label6 = AutoLabel(client, 280, 40, 72, 16, QStringLiteral("milliseconds"));
  Label7 = AutoLabel(client, 8, 76, 60, 16, QStringLiteral("Last Sent:"));
  LastSentLabel = ValueLabel(client, 76);
}

// Start and Stop, the size and interval boxes and the host box, with their tab order.
void TPingForm::CreateFields(QWidget* client)
{
  Start = new QPushButton(QStringLiteral("Start"), client);
  Start->setGeometry(272, 8, 49, 25);
  Stop = new QPushButton(QStringLiteral("Stop"), client);
  Stop->setGeometry(328, 8, 49, 25);
  Stop->setEnabled(false);

  Size = new QLineEdit(client);
  Size->setGeometry(48, 36, 49, 24);
  Size->setAccessibleName(QStringLiteral("Size in bytes"));
  Interval = new QLineEdit(client);
  Interval->setGeometry(216, 36, 57, 24);
  Interval->setAccessibleName(QStringLiteral("Interval in milliseconds"));

  HostName = new QComboBox(client);
  HostName->setGeometry(48, 8, 217, 24);
  HostName->setEditable(true);
  HostName->setInsertPolicy(QComboBox::NoInsert);  // the list changes only when a run starts
  HostName->setAccessibleName(QStringLiteral("Host"));
  // Completion must not change the letter case of what the user types.
  HostName->completer()->setCaseSensitivity(Qt::CaseSensitive);

  Label16->setBuddy(HostName);
  Label17->setBuddy(Size);
  Label18->setBuddy(Interval);

  setTabOrder(HostName, Start);
  setTabOrder(Start, Stop);
  setTabOrder(Stop, Size);
  setTabOrder(Size, Interval);
  HostName->setFocus();  // first in the tab order, so typing goes to the host box
}

void TPingForm::CreateMenus()
{
  File1 = menuBar()->addMenu(QStringLiteral("&File"));
  CreateReportItems();
  HistoryButton = File1->addAction(QStringLiteral("&History…"));
  AlertsButton = File1->addAction(QStringLiteral("&Alerts…"));
  BoardButton = File1->addAction(QStringLiteral("Open &Board"));
  PathButton = File1->addAction(QStringLiteral("Trace &Path"));
  File1->addSeparator();
  ExitButton = File1->addAction(QStringLiteral("E&xit"));
  Help = menuBar()->addMenu(QStringLiteral("&Help"));
  About = Help->addAction(QStringLiteral("&About"));
}

// The handlers of the controls and timers, the keys, the screen-reader names and the frames.
void TPingForm::ConnectControls()
{
  connect(Start, &QPushButton::clicked, this, [this] { Guarded([this] { StartClick(); }); });
  connect(Stop, &QPushButton::clicked, this, [this] { Guarded([this] { StopClick(); }); });
  // Once the monitor has handled a send tick.
  connect(FMonitor, &TMonitor::SendHandled, this, [this] { FFrame.TickHandled(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2Timer(); }); });
  connect(ExitButton, &QAction::triggered, this, [this] { ExitButtonClick(); });
  connect(AlertsButton, &QAction::triggered, this,
          [this] { Guarded([this] { TAlertsForm::Open(FAlertsForm, this); }); });
  connect(BoardButton, &QAction::triggered, this, [this] { Guarded([this] { BoardClick(); }); });
  connect(PathButton, &QAction::triggered, this, [this] { Guarded([this] { PathClick(); }); });
  connect(HistoryButton, &QAction::triggered, this, [this] { Guarded([this] { THistoryForm::Open(FHistoryForm); }); });
  connect(About, &QAction::triggered, this, [this] { Guarded([this] { AboutClick(); }); });

  // Start is the default button (Enter) and Stop the cancel button (Esc); each is pressed only
  // while enabled.
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    auto* shortcut = new QShortcut(key, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (Start->isEnabled()) Start->click();
    });
  }
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] {
    if (Stop->isEnabled()) Stop->click();
  });

  // A screen reader reads each result line as its caption followed by its value.
  for (auto [caption, value] : {std::pair{Label7, LastSentLabel},
                                {Label1, LastPacketLabel},
                                {Label3, RecentRTTLabel},
                                {Label2, RecentLostLabel},
                                {Label4, TotalRTTLabel},
                                {Label12, TotalLostLabel}})
    MarkResultLine(value, caption->text());

  FFrame.OnPresent = [this] { PresentFrame(); };
  FFrame.NextTickNs = [this] { return Timer1->NextDeadlineNs(); };
  BindLabel(FLastSentText, LastSentLabel, true);
  BindLabel(Labels.LastPacketLabel, LastPacketLabel, true);
  BindLabel(Labels.RecentRTTLabel, RecentRTTLabel, true);
  BindLabel(Labels.RecentLostLabel, RecentLostLabel, true);
  BindLabel(Labels.TotalRTTLabel, TotalRTTLabel, true);
  BindLabel(Labels.TotalLostLabel, TotalLostLabel, true);
  BindLabel(Labels.TopScaleLabel, TopScaleLabel, false);
  BindLabel(Labels.BottomScaleLabel, BottomScaleLabel, false);
  BindLabel(Labels.MidScaleLabel, MidScaleLabel, false);
  Canvas.OnChanged = [this] { FFrame.Request(); };
  PresentFrame();
}

QString TPingForm::GraphDescription() const
{
  const TPingHistory& history = FMonitor->History();
  const QString newest = history.ReceiveCount > 0 ? QStringLiteral("newest round-trip time %1 ms").arg(history.LastRTT)
                                                  : QStringLiteral("no reply yet");
  const QString scale = Graph->MaxGraphPoint > 0
                            ? QStringLiteral("scale %1 to %2 ms").arg(Graph->MinGraphPoint).arg(Graph->MaxGraphPoint)
                            : QStringLiteral("no scale yet");
  return newest + QStringLiteral("; ") + scale;
}

void TPingForm::BindLabel(TLabelModel& model, QLabel* label, bool resultLine)
{
  const size_t index = FBoundLabels.size();
  FBoundLabels.push_back({&model, label, resultLine, true});
  model.OnChanged = [this, index] {
    FBoundLabels[index].Changed = true;
    FFrame.Request();
  };
}

void TPingForm::PresentFrame()
{
  // Only what changed is touched: a text set again would be laid out and repainted again.
  for (TBoundLabel& bound : FBoundLabels) {
    if (!bound.Changed) continue;
    bound.Changed = false;
    const TLabelModel& model = *bound.Model;
    QLabel* label = bound.Label;
    if (label->text() != model.Caption()) {
      if (bound.ResultLine)
        SetResultLineText(label, model.Caption());
      else
        label->setText(model.Caption());
    }
    if (!bound.ResultLine && label->y() != model.Top()) label->move(label->x(), model.Top());
    if (label->isHidden() == model.Visible()) label->setVisible(model.Visible());
  }
  PaintBox1->Present(Canvas.TakeChanged());
}

void TPingForm::FormCreate(const QStringList& arguments)
{
  Size->setText(QStringLiteral("64"));
  Interval->setText(QStringLiteral("1000"));
  LoadRecentHosts();
  HostName->setEditText(QString());

  FNotice = new TInstanceNotice(this);
  FNotice->Listen();
  connect(FNotice, &TInstanceNotice::MessageReceived, this,
          [this](uint32_t msg) { Guarded([&] { AppMessage(msg); }); });

  QStringList switches = arguments;
  LoadReportSettings(switches);
  if (ProcessCommandLine(switches, *this)) Timer2->start();
}

void TPingForm::LoadRecentHosts()
{
  FRecentHosts.Load();
  ShowRecentHosts();
}

void TPingForm::ShowRecentHosts()
{
  // Replacing the items must not touch what the user is typing.
  const QString typed = HostName->currentText();
  HostName->clear();
  HostName->addItems(FRecentHosts.Hosts());
  HostName->setEditText(typed);
}

void TPingForm::closeEvent(QCloseEvent* event)
{
  if (FOwnsMonitor) StopPinging();  // the window always closes, its own run stopped first
  event->accept();
}

void TPingForm::ExitButtonClick()
{
  // Ends the program without the stop steps: exit() leaves the event loop at once, where quit()
  // would first close the window, and closing stops the run.
  QCoreApplication::exit(0);
}

void TPingForm::BoardClick()
{
  // One board per window: the user's saved rows.
  if (!FBoard) {
    FBoard = new TBoardForm();
    FBoard->setAttribute(Qt::WA_DeleteOnClose);
  }
  FBoard->show();
  FBoard->raise();
  FBoard->activateWindow();
}

void TPingForm::PathClick()
{
  // The host of the run when one is on, else what the host box says.
  const QString host = FMonitor->Running() ? FMonitor->Host() : HostName->currentText().trimmed();
  TPathForm::Open(host, PingSizeFromText(Size->text()),
                  std::max(IntervalFromText(Interval->text()), TPathTarget::MinIntervalMs));
}

void TPingForm::AboutClick()
{
  if (!FAboutForm) FAboutForm = new TAboutForm(this);
  FAboutForm->exec();
}

void TPingForm::Guarded(const std::function<void()>& handler)
{
  try {
    handler();
  } catch (const std::exception& e) {
    MessageBoxW(this, QString::fromUtf8(e.what()), ApplicationTitle(), MB_OK);
  }
}

void TPingForm::SetHostText(const QString& text)
{
  HostName->setEditText(text);
}

void TPingForm::SetSizeText(const QString& text)
{
  Size->setText(text);
}

void TPingForm::SetIntervalText(const QString& text)
{
  Interval->setText(text);
}

void TPingForm::SetLeft(int32_t left)
{
  move(left, y());
}

void TPingForm::SetTop(int32_t top)
{
  move(x(), top);
}
