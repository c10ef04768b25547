// elant-board-floor INTERVAL-MS ADDRESS...: the floor under the board, for board_bench.sh. A bare
// Qt Widgets window with a row per address: eleven figures (the board's columns) and a 180 x 20
// graph that moves one column per request, all in one widget that draws only the rows that
// changed. One thread sends bare echo requests on one datagram ICMP socket, each address on its own
// absolute schedule, the addresses spread evenly over the interval (one timer descriptor, one
// wake-up per request), and reads the replies in the same wake-up (no stamps, no matching, no
// records). The window takes what is new 20 times a second, as the board does: it sets the figures
// of each row that changed and draws the row again. Runs until it is ended.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t NsPerMs = 1000000;
constexpr int FiguresPerRow = 11;

struct TTarget {
  sockaddr_in To{};
  std::atomic<uint32_t> Sent{0};
  std::atomic<uint32_t> Received{0};
};

// Sends each target's requests on its own schedule and counts the replies, until the process ends.
void SendForever(std::vector<std::unique_ptr<TTarget>>& targets, int64_t intervalNs)
{
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (fd < 0 || timer < 0) {
    std::perror("board floor");
    std::exit(1);
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t start = now.tv_sec * 1000000000 + now.tv_nsec;
  const auto count = static_cast<int64_t>(targets.size());
  for (int64_t k = 0;; ++k) {
    const int64_t due = start + k / count * intervalNs + k % count * intervalNs / count;
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(due / 1000000000);
    at.it_value.tv_nsec = static_cast<long>(due % 1000000000);
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
    pollfd fds[2] = {{timer, POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
      poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        uint8_t reply[1500];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        while (recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &size) > 0) {
          for (auto& target : targets)
            if (target->To.sin_addr.s_addr == from.sin_addr.s_addr) target->Received.fetch_add(1);
          size = sizeof from;
        }
      }
      if (fds[0].revents & POLLIN) break;
    }
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t got = read(timer, &expirations, sizeof expirations);
    TTarget& target = *targets[static_cast<size_t>(k % count)];
    const uint32_t sequence = target.Sent.fetch_add(1);
    uint8_t request[64]{};
    request[0] = 8;  // echo request
    request[6] = static_cast<uint8_t>(sequence >> 8);
    request[7] = static_cast<uint8_t>(sequence);
    sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&target.To), sizeof target.To);
  }
}

// Every row in one widget: a row's figures and its graph are drawn where they changed, nothing
// else (no layouts, no label widgets).
class TRows : public QWidget {
public:
  TRows(std::vector<QString> hosts) : FHosts(std::move(hosts))
  {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(CellWidth * FiguresPerRow + GraphWidth, RowHeight * static_cast<int>(FHosts.size()));
    for (size_t r = 0; r < FHosts.size(); ++r) {
      FGraphs.emplace_back(GraphWidth, GraphHeight, QImage::Format_RGB32);
      FGraphs.back().fill(Qt::black);
      FFigures.emplace_back(FiguresPerRow);
    }
  }
  // The row's new requests: new figures, and the graph moved left by the new requests with a bar
  // for each.
  void Add(size_t row, int requests, uint32_t sent, uint32_t received, QRgb colour)
  {
    QImage& graph = FGraphs[row];
    requests = std::min(requests, GraphWidth);
    for (int y = 0; y < GraphHeight; ++y) {
      auto* line = reinterpret_cast<QRgb*>(graph.scanLine(y));
      std::copy(line + requests, line + GraphWidth, line);
      std::fill(line + GraphWidth - requests, line + GraphWidth, y >= 8 ? colour : qRgb(0, 0, 0));
    }
    auto& figures = FFigures[row];
    figures[0] = FHosts[row];
    figures[1] = FHosts[row];
    figures[2] = QStringLiteral("OK");
    figures[3] = QString::number(sent);
    for (int c = 4; c < FiguresPerRow; ++c) figures[c] = QStringLiteral("%1.%2").arg(received % 100).arg(c + sent % 10);
    update(0, RowHeight * static_cast<int>(row), width(), RowHeight);
  }

protected:
  void paintEvent(QPaintEvent* event) override
  {
    QPainter painter(this);
    const QRect dirty = event->rect();
    for (size_t r = 0; r < FHosts.size(); ++r) {
      const int top = RowHeight * static_cast<int>(r);
      if (top + RowHeight <= dirty.top() || top >= dirty.bottom() + 1) continue;
      painter.fillRect(0, top, CellWidth * FiguresPerRow, RowHeight, palette().base());
      for (int c = 0; c < FiguresPerRow; ++c)
        painter.drawText(QRect(CellWidth * c + 2, top, CellWidth - 4, RowHeight), Qt::AlignVCenter,
                         FFigures[r][static_cast<size_t>(c)]);
      painter.drawImage(CellWidth * FiguresPerRow, top + 2, FGraphs[r]);
    }
  }

private:
  static constexpr int CellWidth = 64;
  static constexpr int RowHeight = 24;
  static constexpr int GraphWidth = 180;
  static constexpr int GraphHeight = 20;
  std::vector<QString> FHosts;
  std::vector<QImage> FGraphs;
  std::vector<std::vector<QString>> FFigures;
};

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: elant-board-floor INTERVAL-MS ADDRESS...\n");
    return 2;
  }
  const int64_t intervalNs = std::atoll(argv[1]) * NsPerMs;
  if (intervalNs <= 0) return 2;
  std::vector<std::unique_ptr<TTarget>> targets;
  for (int i = 2; i < argc; ++i) {
    auto target = std::make_unique<TTarget>();
    target->To.sin_family = AF_INET;
    if (inet_pton(AF_INET, argv[i], &target->To.sin_addr) != 1) return 2;
    targets.push_back(std::move(target));
  }

  qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication app(argc, argv);
  std::vector<QString> hosts;
  for (int i = 2; i < argc; ++i) hosts.push_back(QString::fromLatin1(argv[i]));
  TRows window(hosts);
  window.setWindowTitle(QStringLiteral("Board floor"));
  window.show();
  std::vector<uint32_t> shown(targets.size());

  std::thread sender([&targets, intervalNs] { SendForever(targets, intervalNs); });
  sender.detach();

  QTimer frame;
  frame.setTimerType(Qt::PreciseTimer);
  frame.setInterval(50);
  QObject::connect(&frame, &QTimer::timeout, [&] {
    for (size_t r = 0; r < targets.size(); ++r) {
      const uint32_t sent = targets[r]->Sent.load();
      if (sent == shown[r]) continue;
      window.Add(r, static_cast<int>(sent - shown[r]), sent, targets[r]->Received.load(), qRgb(26, 214, 255));
      shown[r] = sent;
    }
  });
  frame.start();
  // The sender thread uses the targets until the process ends: end it without destroying them.
  std::_Exit(app.exec());
}
