// Engine start-up and shut-down. Each case runs in a child process of its own: start-up drops
// the process's capabilities and opens the one process-wide handle.
#include "TestHost.h"
#include "echo/Capabilities.h"
#include "echo/IcmpEngine.h"
#include "echo/IcmpDllPing.h"
#include "support/Logging.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TChildResult {
  int ExitCode = -1;
  std::string Stderr;
};

// Runs Body in a forked child whose stderr is captured; its result is the exit code.
TChildResult RunInChild(const std::function<int()>& body)
{
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    dup2(pipeFds[1], 2);
    _exit(body());
  }
  close(pipeFds[1]);
  TChildResult result;
  char buffer[1024];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.Stderr.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// In a child: complain on stderr and give a distinct exit code.
#define CHILD_CHECK(condition, code)                                   \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "child check failed: %s\n", #condition);    \
      return code;                                                     \
    }                                                                  \
  } while (false)

int CountLines(const QStringList& lines, const QString& text)
{
  int n = 0;
  for (const QString& line : lines) n += line.endsWith(" " + text) ? 1 : 0;
  return n;
}

class EchoStartup : public testing::Test {
protected:
  void SetUp() override
  {
    if (const std::string reason = TTestHost::Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(EchoStartup, WithoutEitherSocketKindTheProgramExplainsAndFails)
{
  TTestHost host(/*pingGroupOpen=*/false);
  const TChildResult child = RunInChild([&] {
    host.EnterOnThisThread();
    CHILD_CHECK(DropAllCapabilities(), 10);
    try {
      IcmpStartup();
      return 11;
    } catch (const EIcmpStartupError& error) {
      CHILD_CHECK(std::string(error.what()) == "Function call IcmpCreateFile failed.", 12);
    }
    CHILD_CHECK(!IcmpAvailable, 13);
    return StartEchoEngine() ? 14 : 0;
  });
  EXPECT_EQ(child.ExitCode, 0) << child.Stderr;
  // One sentence, naming the cause and both remedies.
  EXPECT_NE(child.Stderr.find("Cannot open an ICMP socket"), std::string::npos) << child.Stderr;
  EXPECT_NE(child.Stderr.find("net.ipv4.ping_group_range"), std::string::npos);
  EXPECT_NE(child.Stderr.find("setcap cap_net_raw+ep"), std::string::npos);
  EXPECT_EQ(std::count(child.Stderr.begin(), child.Stderr.end(), '\n'), 1);
}

class EchoStartupKinds : public EchoStartup, public testing::WithParamInterface<bool> {};

// Start-up logs, opens the socket and drops every capability; shut-down with 200 requests
// waiting on a silent host ends them all at once.
TEST_P(EchoStartupKinds, StartsDropsPrivilegesAndShutsDownAtOnce)
{
  TTestHost host(/*pingGroupOpen=*/GetParam());
  const TChildResult child = RunInChild([&] {
    host.EnterOnThisThread();
    int argc = 1;
    char name[] = "echo_startup_child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    LoggingStartup();
    LogEnabled = true;
    CHILD_CHECK(StartEchoEngine(), 20);
    CHILD_CHECK(IcmpAvailable, 21);
    CHILD_CHECK(IcmpHandleEngine(IcmpHandle)->Kind() == (GetParam() ? sk_Datagram : sk_Raw), 28);
    CHILD_CHECK(EffectiveCapabilities() == 0, 22);
    CHILD_CHECK(CountLines(DefaultLogger->LogText, "Connecting to ICMP.DLL") == 1, 23);

    {
      TIcmpDllPing ping;
      ping.HostName = "127.0.0.1";
      CHILD_CHECK(ping.Start(), 24);
      for (int i = 0; i < 200; ++i) ping.SendPing();
      QTest::qWait(500);
      const auto start = std::chrono::steady_clock::now();
      IcmpShutdown();
      const auto took = std::chrono::steady_clock::now() - start;
      CHILD_CHECK(took < std::chrono::milliseconds(1000), 25);
    }
    CHILD_CHECK(!IcmpAvailable, 26);
    CHILD_CHECK(CountLines(DefaultLogger->LogText, "Disconnecting  from ICMP.DLL") == 1, 27);
    LoggingShutdown();
    return 0;
  });
  EXPECT_EQ(child.ExitCode, 0) << child.Stderr;
}

INSTANTIATE_TEST_SUITE_P(Sockets, EchoStartupKinds, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Datagram" : "Raw"; });

}  // namespace
