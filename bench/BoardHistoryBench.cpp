// The board with its History window opened over a large history (run stall_bench.sh, case
// history-window). Usage:
//   elant-board-history-bench OPEN-AFTER-MS HOST BOARD-ARGUMENTS...
// Starts the board as `elant --board BOARD-ARGUMENTS...` does (the history file from
// ELANT_HISTORY_DB). OPEN-AFTER-MS after the start it does what a user would: File > History… on
// the board, then HOST in the window's Host box, then "Last 30 days" in its Range box; 0 never
// opens it. It prints how long each step took until the window showed its outcome (the event
// loop running meanwhile), and, at
// SIGTERM, the longest time the main thread went without running a 10 ms timer (how long the
// board froze).
#include "app/BoardForm.h"
#include "app/HistoryForm.h"
#include "echo/IcmpDllPing.h"
#include "support/ProcessSignals.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The History window once it shows.
THistoryForm* HistoryWindow()
{
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<THistoryForm*>(widget); form && form->isVisible()) return form;
  return nullptr;
}

QAction* MenuAction(QMenuBar* bar, const QString& text)
{
  for (QAction* menu : bar->actions())
    if (menu->menu())
      for (QAction* action : menu->menu()->actions())
        if (action->text() == text) return action;
  return nullptr;
}

// The window's combo box that offers text.
QComboBox* BoxWith(QWidget& window, const QString& text)
{
  for (QComboBox* box : window.findChildren<QComboBox*>())
    if (box->findText(text) >= 0) return box;
  return nullptr;
}

// Runs the event loop until the window shows the outcome of its last read (it reads the history
// away from the main thread).
void WaitShown(THistoryForm& window)
{
  QEventLoop loop;
  QObject::connect(&window, &THistoryForm::RangeShown, &loop, [&] {
    if (!window.Reading()) loop.quit();
  });
  if (window.Reading()) loop.exec();
}

double SecondsOf(QElapsedTimer& step)
{
  const double seconds = static_cast<double>(step.nsecsElapsed()) / 1e9;
  step.restart();
  return seconds;
}

// Picks File > History… on the board, then host, then "Last 30 days"; prints the time each took.
void OpenHistory(TBoardForm& board, const QString& host)
{
  QAction* history = MenuAction(board.menuBar(), QStringLiteral("&History…"));
  if (!history) {
    std::fprintf(stderr, "elant-board-history-bench: the board has no File > History…\n");
    QCoreApplication::exit(1);
    return;
  }
  QElapsedTimer step;
  step.start();
  history->trigger();
  THistoryForm* window = HistoryWindow();
  if (window) WaitShown(*window);
  const double opened = SecondsOf(step);
  QComboBox* hosts = window ? BoxWith(*window, host) : nullptr;
  QComboBox* range = window ? BoxWith(*window, QStringLiteral("Last 30 days")) : nullptr;
  if (!hosts || !range) {
    std::fprintf(stderr, "elant-board-history-bench: no History window with %s in its Host box\n",
                 qUtf8Printable(host));
    QCoreApplication::exit(1);
    return;
  }
  hosts->setCurrentIndex(hosts->findText(host));
  WaitShown(*window);
  const double day = SecondsOf(step);
  const QString dayRequests = window->Figures().value(0);
  range->setCurrentIndex(range->findText(QStringLiteral("Last 30 days")));
  WaitShown(*window);
  const double month = SecondsOf(step);
  std::printf(
      "history_open_seconds=%.3f\nhistory_host_day_seconds=%.3f (%s requests)\n"
      "history_30_days_seconds=%.3f (%s requests)\n",
      opened, day, qUtf8Printable(dayRequests), month, qUtf8Printable(window->Figures().value(0)));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: elant-board-history-bench OPEN-AFTER-MS HOST BOARD-ARGUMENTS...\n");
    return 2;
  }
  std::string failure;
  if (!StartEchoEngine(&failure)) {
    std::fprintf(stderr, "elant-board-history-bench: %s\n", failure.c_str());
    return 1;
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  ReadEchoRepliesOnThisThread();
  const int openAfterMs = std::atoi(argv[1]);
  const QString host = QString::fromLocal8Bit(argv[2]);
  QStringList arguments;
  for (int i = 3; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  auto* board = new TBoardForm(arguments);

  // The main thread's longest stretch without running a 10 ms timer.
  QElapsedTimer beat;
  qint64 longestNs = 0;
  QTimer heartbeat;
  heartbeat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&heartbeat, &QTimer::timeout, [&] {
    longestNs = std::max(longestNs, beat.nsecsElapsed());
    beat.restart();
  });
  InstallQuitSignals([board] {
    board->close();
    QCoreApplication::quit();
  });
  board->show();
  if (openAfterMs > 0) QTimer::singleShot(openAfterMs, board, [board, host] { OpenHistory(*board, host); });
  // Measured from once the board has shown, past its first layout and paint.
  QTimer::singleShot(500, [&] {
    beat.start();
    heartbeat.start(10);
  });
  const int result = app.exec();
  std::printf("main_thread_longest_gap_ms=%.1f\n", static_cast<double>(longestNs) / 1e6);
  std::fflush(stdout);
  IcmpShutdown();
  delete board;
  return result;
}
