#include "support/ProcessSignals.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

namespace {

// What the child's loop saw: the calls of each function, counted up to 15.
constexpr int QuitShift = 4;

struct TSignalCase {
  const char* Name;
  int Hups;         // SIGHUPs raised before the loop runs
  bool Term;        // then one SIGTERM
  int Reloads;      // reload calls the loop must make
  int Quits;        // quit calls
  bool SecondTerm;  // once the first SIGTERM has been handled, a second one must end the process
  bool Early;       // the signals are caught, and come, before the functions are installed
};

void PrintTo(const TSignalCase& c, std::ostream* out)
{
  *out << c.Name;
}

// Runs the case in a child of its own, as the handlers belong to the whole process. The child's
// exit status holds the counts; a child killed by SIGTERM shows as that signal.
int RunChild(const TSignalCase& c)
{
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
  int argc = 1;
  char name[] = "signals";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  int reloads = 0, quits = 0;
  const auto raiseSignals = [&c] {
    // Raised before the loop runs: the pipe fills up (64 KiB) long before a flood of this size ends.
    for (int i = 0; i < c.Hups; ++i) raise(SIGHUP);
    if (c.Term) raise(SIGTERM);
  };
  if (c.Early) {
    if (!CatchQuitSignals() || !CatchReloadSignal()) _exit(253);
    raiseSignals();
  }
  if (!InstallQuitSignals([&] {
        ++quits;
        if (c.SecondTerm) raise(SIGTERM);
      }) ||
      !InstallReloadSignal([&] { ++reloads; }))
    _exit(255);
  // A second install of either is refused.
  if (InstallQuitSignals([] {}) || InstallReloadSignal([] {})) _exit(254);
  if (!c.Early) raiseSignals();
  QTimer::singleShot(1000, &app, &QCoreApplication::quit);
  app.exec();
  _exit(std::min(reloads, 15) | (std::min(quits, 15) << QuitShift));
}

class ProcessSignals : public testing::TestWithParam<TSignalCase> {};

TEST_P(ProcessSignals, ReachTheLoopAsOneCallPerKind)
{
  const TSignalCase& c = GetParam();
  const int status = RunChild(c);
  if (c.SecondTerm) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    return;
  }
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status) & 15, c.Reloads);
  EXPECT_EQ(WEXITSTATUS(status) >> QuitShift, c.Quits);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessSignals,
                         testing::Values(TSignalCase{"HupsTogetherGiveOneReload", 3, false, 1, 0, false, false},
                                         TSignalCase{"TermGivesOneQuit", 0, true, 0, 1, false, false},
                                         // The flood fills the pipe; the SIGTERM behind it still ends the program, and
                                         // no reload is made once it is known.
                                         TSignalCase{"FloodOfHupsNeverHidesATerm", 100000, true, 0, 1, false, false},
                                         TSignalCase{"SecondTermEndsAtOnce", 0, true, 0, 1, true, false},
                                         TSignalCase{"HupsBeforeInstallGiveOneReload", 2, false, 1, 0, false, true},
                                         TSignalCase{"TermBeforeInstallWaitsForIt", 0, true, 0, 1, false, true}),
                         [](const testing::TestParamInfo<TSignalCase>& row) { return row.param.Name; });

}  // namespace
