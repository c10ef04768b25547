// elant-echo-bench: the echo pinger against a test host, side by side with iputils ping and
// fping. Run it through echo_bench.sh, which makes the host and starts the responder; see
// README.md.
//
//   elant-echo-bench --count N --interval MS [--responder-log FILE] [--silent-seconds S]
//   elant-echo-bench --count N --interval MS --loop-floor 1
//
// With N > 0 the pinger, `ping -c N -i interval` and `fping -c N -p interval` each send N requests
// to 127.0.0.1 at the same time; it prints each one's CPU time per 1000 requests and, given the
// responder's log, every reply's round-trip time against the time the responder really held its
// request. With S > 0 (no responder running) it keeps sending to the silent host for S seconds
// and prints resident memory and threads every second. With --loop-floor, the least that any
// pinger run by a Qt event loop costs stands in for the engine, beside ping.
#include "BareEcho.h"
#include "ProcessStats.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"
#include "support/Rounding.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double CpuSeconds(const rusage& usage)
{
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

pid_t Spawn(const std::vector<std::string>& args)
{
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Their summaries are not needed; their CPU time is.
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

double WaitCpu(pid_t pid, int& exitCode)
{
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return CpuSeconds(usage);
}

// Sends Count requests on fixed deadlines (start + k x interval), running the event loop.
void SendRequests(const std::function<void()>& send, int count, int interval,
                  const std::function<void(int)>& everySecond = {})
{
  QElapsedTimer clock;
  clock.start();
  int sent = 0, lastSecond = -1;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QEventLoop loop;
  std::function<void()> tick = [&] {
    send();
    ++sent;
    const int second = static_cast<int>(clock.elapsed() / 1000);
    if (everySecond && second != lastSecond) everySecond(lastSecond = second);
    if (sent == count) {
      // Let the last replies arrive.
      QTimer::singleShot(1000, &loop, &QEventLoop::quit);
      return;
    }
    timer.start(static_cast<int>(std::max<qint64>(0, static_cast<qint64>(sent) * interval - clock.elapsed())));
  };
  QObject::connect(&timer, &QTimer::timeout, tick);
  tick();
  loop.exec();
}

// The responder's holding time (us) of every request with identifier Ident, in order of arrival.
std::vector<int64_t> HeldByArrival(const std::string& logPath, uint16_t ident)
{
  std::map<uint64_t, bool> ours;  // request number -> ours
  std::map<uint64_t, int64_t> held;
  std::ifstream log(logPath);
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream words(line);
    std::string kind, n, field;
    words >> kind >> n;
    if (n.rfind("n=", 0) != 0) continue;
    const uint64_t number = std::stoull(n.substr(2));
    while (words >> field) {
      if (kind == "request" && field.rfind("id=", 0) == 0) ours[number] = std::stoul(field.substr(3)) == ident;
      if (kind == "reply" && field.rfind("held_us=", 0) == 0) held[number] = std::stoll(field.substr(8));
    }
  }
  std::vector<int64_t> result;
  for (const auto& [number, mine] : ours)
    if (mine) result.push_back(held.count(number) ? held[number] : -1);
  return result;
}

// The floor under any pinger that a Qt event loop runs: a datagram ICMP socket read by a socket
// notifier and one bare echo request per tick, on the same timer as the engine's runs; no stamps,
// no matching, no records. Returns the replies read.
int RunLoopFloor(int count, int interval)
{
  TBareEcho echo;
  if (!echo.Open()) return -1;
  int replies = 0;
  uint16_t sequence = 0;
  QSocketNotifier notifier(echo.Fd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] { replies += echo.Receive() ? 1 : 0; });
  SendRequests([&] { echo.Send(sequence++); }, count, interval);
  close(echo.Fd);
  return replies;
}

}  // namespace

int main(int argc, char** argv)
{
  int count = 1000, interval = 50, silentSeconds = 0;
  bool loopFloor = false;
  std::string responderLog;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--count")
      count = std::atoi(value);
    else if (arg == "--interval")
      interval = std::atoi(value);
    else if (arg == "--silent-seconds")
      silentSeconds = std::atoi(value);
    else if (arg == "--responder-log")
      responderLog = value;
    else if (arg == "--loop-floor")
      loopFloor = std::atoi(value) != 0;
  }
  QCoreApplication app(argc, argv);
  if (loopFloor) {
    const pid_t pingPid = Spawn(
        {"ping", "-q", "-n", "-c", std::to_string(count), "-i", std::to_string(interval / 1000.0), "127.0.0.1"});
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const int replies = RunLoopFloor(count, interval);
    getrusage(RUSAGE_SELF, &after);
    int pingExit = 0;
    const double pingCpu = WaitCpu(pingPid, pingExit);
    const double perThousand = 1000.0 / count;
    std::printf("loop_floor requests %d replies %d cpu_per_1000 floor %.4f ping %.4f (exit %d)\n", count, replies,
                (CpuSeconds(after) - CpuSeconds(before)) * perThousand, pingCpu * perThousand, pingExit);
    return replies == count ? 0 : 1;
  }
  if (!StartEchoEngine()) return 1;
  ReadEchoRepliesOnThisThread();

  TIcmpDllPing ping;
  ping.HostName = "127.0.0.1";
  ping.SetMaxStoredPings(std::max(count, 100) + 10);
  std::map<uint32_t, int32_t> rtts;  // by request ID
  ping.SetOnPingReceived([&](TPingData* data) { rtts[data->ID] = data->RTT; });
  ping.Start();

  if (count > 0) {
    const std::string countText = std::to_string(count);
    const pid_t pingPid = Spawn(
        {"ping", "-q", "-n", "-c", countText, "-i", std::to_string(interval / 1000.0), "127.0.0.1"});
    const pid_t fpingPid = Spawn({"fping", "-q", "-c", countText, "-p", std::to_string(interval), "127.0.0.1"});
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    SendRequests([&] { ping.SendPing(); }, count, interval);
    getrusage(RUSAGE_SELF, &after);
    int pingExit = 0, fpingExit = 0;
    const double pingCpu = WaitCpu(pingPid, pingExit);
    const double fpingCpu = WaitCpu(fpingPid, fpingExit);
    const double perThousand = 1000.0 / count;
    const double elantCpu = (CpuSeconds(after) - CpuSeconds(before)) * perThousand;
    std::printf("requests %d at %d ms; replies %zu\n", count, interval, rtts.size());
    std::printf("cpu_per_1000 elant %.4f ping %.4f fping %.4f (exit %d %d)\n", elantCpu, pingCpu * perThousand,
                fpingCpu * perThousand, pingExit, fpingExit);

    if (!responderLog.empty()) {
      const std::vector<int64_t> held = HeldByArrival(responderLog, IcmpHandleEngine(IcmpHandle)->Ident());
      int compared = 0, exact = 0, withinOne = 0, worst = 0;
      for (uint32_t id = 0; id < held.size(); ++id) {
        if (held[id] < 0 || !rtts.count(id)) continue;
        const auto trueMs = static_cast<int32_t>(RoundHalfEven(static_cast<long double>(held[id]) / 1000.0L));
        const int error = std::abs(rtts[id] - trueMs);
        ++compared;
        exact += error == 0 ? 1 : 0;
        withinOne += error <= 1 ? 1 : 0;
        worst = std::max(worst, error);
      }
      std::printf("rtt_vs_held compared %d exact %d within_1ms %d worst_ms %d\n", compared, exact, withinOne, worst);
    }
  }

  if (silentSeconds > 0) {
    ping.SetMaxStoredPings(100);
    int maxThreads = 0;
    std::printf("second  VmRSS(kB)  threads\n");
    SendRequests([&] { ping.SendPing(); }, silentSeconds * 1000 / interval, interval,
                 [&](int second) {
                   maxThreads = std::max(maxThreads, ThreadCount());
                   std::printf("%6d  %9ld  %7d\n", second, StatusFieldKb("VmRSS:"), ThreadCount());
                   std::fflush(stdout);
                 });
    std::printf("silent_max_threads %d\n", maxThreads);
  }
  IcmpShutdown();
  return 0;
}
