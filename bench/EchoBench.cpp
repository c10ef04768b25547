// elant-echo-bench: the echo pinger against a test host, side by side with iputils ping. Run it
// through echo_bench.sh, which makes the host and starts the responder; see README.md.
//
//   elant-echo-bench --count N --interval MS --delay MS --silent-seconds S
//
// Phase 1 sends N requests at the interval while `ping -c N -i interval` does the same, and
// reports both programs' CPU time and the pinger's round-trip error against the responder's
// configured delay. Phase 2 (responder stopped by the script) keeps sending to a silent host and
// samples resident memory and threads every second.
#include "echo/IcmpDllPing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double CpuSeconds(const rusage& usage)
{
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long StatusField(const char* name)  // kB
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  return -1;
}

int ThreadCount()
{
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return n;
}

// Sends Count requests on fixed deadlines (start + k x interval), running the event loop.
void SendRequests(TIcmpDllPing& ping, int count, int interval, const std::function<void(int)>& everySecond = {})
{
  QElapsedTimer clock;
  clock.start();
  int sent = 0, lastSecond = -1;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QEventLoop loop;
  std::function<void()> tick = [&] {
    ping.SendPing();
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

}  // namespace

int main(int argc, char** argv)
{
  int count = 1000, interval = 50, delay = 20, silentSeconds = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (arg == "--count") count = value;
    else if (arg == "--interval") interval = value;
    else if (arg == "--delay") delay = value;
    else if (arg == "--silent-seconds") silentSeconds = value;
  }
  QCoreApplication app(argc, argv);
  if (!StartEchoEngine()) return 1;

  // Phase 1: side by side with iputils ping.
  const pid_t pingPid = fork();
  if (pingPid == 0) {
    const std::string countText = std::to_string(count);
    const std::string intervalText = std::to_string(interval / 1000.0);
    execlp("ping", "ping", "-q", "-n", "-c", countText.c_str(), "-i", intervalText.c_str(), "127.0.0.1", nullptr);
    _exit(127);
  }
  TIcmpDllPing ping;
  ping.HostName = "127.0.0.1";
  ping.SetMaxStoredPings(count + 10);
  std::vector<int32_t> rtts;
  ping.SetOnPingReceived([&](TPingData* data) { rtts.push_back(data->RTT); });
  ping.Start();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  QElapsedTimer wall;
  wall.start();
  SendRequests(ping, count, interval);
  getrusage(RUSAGE_SELF, &after);
  const double elantWall = static_cast<double>(wall.elapsed()) / 1000.0;
  int status = 0;
  rusage pingUsage{};
  wait4(pingPid, &status, 0, &pingUsage);

  double sum = 0, worst = 0;
  for (int32_t rtt : rtts) {
    const double error = rtt - delay;
    sum += error;
    worst = std::max(worst, std::fabs(error));
  }
  const double perThousand = 1000.0 / count;
  std::printf("requests            %d at %d ms, responder delay %d ms\n", count, interval, delay);
  std::printf("elant replies       %zu\n", rtts.size());
  std::printf("elant CPU s/1000    %.3f   (wall %.1f s)\n", (CpuSeconds(after) - CpuSeconds(before)) * perThousand,
              elantWall);
  std::printf("ping CPU s/1000     %.3f   (exit %d)\n", CpuSeconds(pingUsage) * perThousand,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  std::printf("RTT error mean      %+.3f ms\n", rtts.empty() ? 0.0 : sum / static_cast<double>(rtts.size()));
  std::printf("RTT error worst     %.0f ms\n", worst);
  std::fflush(stdout);

  // Phase 2: the script silences the host when it reads this line.
  std::printf("silent phase\n");
  std::fflush(stdout);
  std::string ack;
  char buffer[64];
  if (!std::fgets(buffer, sizeof buffer, stdin)) return 1;
  ping.SetMaxStoredPings(100);
  std::printf("second  VmRSS(kB)  VmHWM(kB)  threads\n");
  SendRequests(ping, silentSeconds * 1000 / interval, interval, [](int second) {
    std::printf("%6d  %9ld  %9ld  %7d\n", second, StatusField("VmRSS:"), StatusField("VmHWM:"), ThreadCount());
    std::fflush(stdout);
  });
  IcmpShutdown();
  return 0;
}
