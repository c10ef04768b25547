// Engine start-up and shut-down. Each case runs in a child process of its own: start-up drops
// the process's capabilities and opens the one process-wide handle.
#include "HookGuard.h"
#include "TestHost.h"
#include "echo/Capabilities.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"
#include "support/Logging.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <arpa/inet.h>
#include <chrono>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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
#define CHILD_CHECK(condition, code)                                \
  do {                                                              \
    if (!(condition)) {                                             \
      std::fprintf(stderr, "child check failed: %s\n", #condition); \
      return code;                                                  \
    }                                                               \
  } while (false)

int CountLines(const QStringList& lines, const QString& text)
{
  int n = 0;
  for (const QString& line : lines) n += line.endsWith(" " + text) ? 1 : 0;
  return n;
}

// Makes every later capset of this process fail with EPERM, as a container's seccomp profile can.
bool RefuseCapset()
{
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_capset, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without capabilities a filter may be installed only under no_new_privs.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Makes every later IPv6 socket of this process fail as on a kernel without IPv6.
bool RefuseIpv6Sockets()
{
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The descriptor of the process's IPv4 ICMP socket, -1 when there is none.
int FindIcmpSocket()
{
  int found = -1;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    int protocol = 0, domain = 0;
    socklen_t length = sizeof protocol;
    if (entry->d_name[0] == '.' || getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0) continue;
    length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_INET && protocol == IPPROTO_ICMP)
      found = fd;
  }
  closedir(dir);
  return found;
}

struct TTimedEcho {
  int32_t Status = -1;
  int64_t ElapsedMs = -1;
};

TTimedEcho TimedEcho(uint32_t timeoutMs)
{
  TsmICMP_Echo_Reply reply{};
  uint8_t data[56] = {};
  const auto start = std::chrono::steady_clock::now();
  IcmpSendEcho(IcmpHandle, inet_addr("127.0.0.1"), data, sizeof data, nullptr, &reply, sizeof reply, timeoutMs);
  const auto took = std::chrono::steady_clock::now() - start;
  return {reply.Status, std::chrono::duration_cast<std::chrono::milliseconds>(took).count()};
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
                         [](const testing::TestParamInfo<bool>& row) { return row.param ? "Datagram" : "Raw"; });

// A kernel that refuses to drop capabilities: while some are still held the engine does not start
// (the program would otherwise run privileged); when none is held it says so and goes on.
TEST_F(EchoStartup, RefusedCapabilityDropEndsStartUpOnlyWhileCapabilitiesRemain)
{
  TTestHost host(/*pingGroupOpen=*/true);
  const TChildResult held = RunInChild([&] {
    host.EnterOnThisThread();
    CHILD_CHECK(RefuseCapset(), 30);
    CHILD_CHECK(!StartEchoEngine(), 31);
    CHILD_CHECK(!IcmpAvailable, 32);
    return 0;
  });
  EXPECT_EQ(held.ExitCode, 0) << held.Stderr;
  EXPECT_NE(held.Stderr.find("refused to drop the process's capabilities"), std::string::npos) << held.Stderr;

  const TChildResult none = RunInChild([&] {
    host.EnterOnThisThread();
    CHILD_CHECK(DropAllCapabilities(), 40);
    CHILD_CHECK(RefuseCapset(), 41);
    CHILD_CHECK(StartEchoEngine(), 42);
    CHILD_CHECK(HeldCapabilities() == 0, 43);
    IcmpShutdown();
    return 0;
  });
  EXPECT_EQ(none.ExitCode, 0) << none.Stderr;
  EXPECT_NE(none.Stderr.find("none is held"), std::string::npos) << none.Stderr;
}

// The socket hangs up under the engine (here: shut down from outside): every waiting request and
// every later one fails at once, and standard error says why, instead of each timing out in silence.
TEST_P(EchoStartupKinds, ReceiverThatMustStopFailsRequestsAtOnce)
{
  TTestHost host(/*pingGroupOpen=*/GetParam());
  const TChildResult child = RunInChild([&] {
    host.EnterOnThisThread();
    CHILD_CHECK(StartEchoEngine(), 50);
    const int fd = FindIcmpSocket();
    CHILD_CHECK(fd >= 0, 51);
    TTimedEcho waiting;
    std::thread call([&] { waiting = TimedEcho(10000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    shutdown(fd, SHUT_RDWR);
    call.join();
    std::fprintf(stderr, "waiting request: status %d after %lld ms\n", waiting.Status,
                 static_cast<long long>(waiting.ElapsedMs));
    CHILD_CHECK(waiting.Status == IP_GENERAL_FAILURE, 52);
    CHILD_CHECK(waiting.ElapsedMs < 3000, 53);
    const TTimedEcho later = TimedEcho(10000);
    CHILD_CHECK(later.Status == IP_GENERAL_FAILURE, 54);
    CHILD_CHECK(later.ElapsedMs < 1000, 55);
    IcmpShutdown();
    return 0;
  });
  EXPECT_EQ(child.ExitCode, 0) << child.Stderr;
  EXPECT_NE(child.Stderr.find("receiving stopped"), std::string::npos) << child.Stderr;
}

// A machine without IPv6 starts as before; an IPv6 host then says so (a value for the window to
// show, no box of the pinger's own), and IPv4 hosts are pinged as ever.
TEST_F(EchoStartup, WithoutIpv6TheEngineStartsAndIpv6HostsSaySo)
{
  TTestHost host(/*pingGroupOpen=*/true);
  const TChildResult child = RunInChild([&] {
    host.EnterOnThisThread();
    int argc = 1;
    char name[] = "echo_startup_child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CHILD_CHECK(RefuseIpv6Sockets(), 60);
    CHILD_CHECK(StartEchoEngine(), 61);
    CHILD_CHECK(IcmpAvailable && !Icmp6Available, 62);
    std::vector<QString> boxes;
    const THookGuard<TMessageBoxFunc> boxHook(SetMessageBoxFunc,
                                              [&](QWidget*, const QString& text, const QString&, int) {
                                                boxes.push_back(text);
                                                return IDOK;
                                              });
    TIcmpDllPing v6;
    v6.HostName = "::1";
    CHILD_CHECK(!v6.Start() && !v6.Active(), 63);
    CHILD_CHECK(boxes.empty() && v6.LastError() == "IPv6 is not available here.", 64);
    TIcmpDllPing v4;
    v4.HostName = "127.0.0.1";
    CHILD_CHECK(v4.Start(), 65);
    IcmpShutdown();
    return 0;
  });
  EXPECT_EQ(child.ExitCode, 0) << child.Stderr;
}

}  // namespace
