#include "service/MetricsServer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Generous caps for a busy machine: only a test that is already failing waits this long.
constexpr int WaitMs = 20000;

class MetricsServerTest : public testing::Test {
protected:
  void SetUp() override
  {
    FServer = std::make_unique<TMetricsServer>([this](TExpositionFormat format) {
      ++FRenders;
      return format == ef_OpenMetrics ? QByteArray("om 1\n# EOF\n") : QByteArray("prom 1\n");
    });
  }

  void Listen()
  {
    QString error;
    ASSERT_TRUE(FServer->Listen(QHostAddress::LocalHost, 0, error)) << error.toStdString();
  }

  std::unique_ptr<QTcpSocket> Connect()
  {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, FServer->Port());
    EXPECT_TRUE(socket->waitForConnected(WaitMs));
    return socket;
  }

  // Reads until the server closes the connection; what arrived.
  static QByteArray ReadToClose(QTcpSocket& socket)
  {
    QByteArray all;
    QElapsedTimer cap;
    cap.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && cap.elapsed() < WaitMs) {
      QTest::qWait(10);
      all += socket.readAll();
    }
    all += socket.readAll();
    return all;
  }

  // Reads one whole response (head and a Content-Length body) without waiting for a close.
  static QByteArray ReadResponse(QTcpSocket& socket)
  {
    QByteArray all;
    QElapsedTimer cap;
    cap.start();
    while (cap.elapsed() < WaitMs) {
      QTest::qWait(10);
      all += socket.readAll();
      const qsizetype end = all.indexOf("\r\n\r\n");
      if (end < 0) continue;
      const qsizetype at = all.indexOf("Content-Length: ");
      if (at < 0) break;
      const qsizetype length = all.mid(at + 16, all.indexOf("\r\n", at) - at - 16).toLongLong();
      if (all.size() >= end + 4 + length) break;
    }
    return all;
  }

  std::unique_ptr<TMetricsServer> FServer;
  int FRenders = 0;
};

// Sends request on a plain socket, ending the sending side after it when halfClose (as
// "nc -N" does), and reads until the server closes; what arrived, and whether it closed.
QByteArray Exchange(uint16_t port, const QByteArray& request, bool halfClose, bool& closed)
{
  closed = false;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The listening socket's backlog takes the connection before the server's loop runs.
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  EXPECT_EQ(::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL), request.size());
  if (halfClose) ::shutdown(fd, SHUT_WR);
  QByteArray all;
  QElapsedTimer cap;
  cap.start();
  while (!closed && cap.elapsed() < WaitMs) {
    QTest::qWait(5);
    char bytes[4096];
    ssize_t n;
    while ((n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) all.append(bytes, n);
    closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
  ::close(fd);
  return all;
}

struct THttpCase {
  const char* Name;
  QByteArray Request;
  QByteArray Status;  // the status line's start
  bool Rendered;
  bool HalfClose = false;
  QByteArray ContentType = {};  // the Content-Type of a page, when it matters
};

// A head of exactly this many bytes, its closing empty line counted.
QByteArray HeadOfSize(qsizetype size, const QByteArray& requestLine = "GET /metrics HTTP/1.1\r\n")
{
  const QByteArray start = requestLine + "X-Fill: ";
  return start + QByteArray(size - start.size() - 4, 'a') + "\r\n\r\n";
}

class MetricsHttpTest : public MetricsServerTest, public testing::WithParamInterface<THttpCase> {};

TEST_P(MetricsHttpTest, AnswersAndCloses)
{
  Listen();
  const THttpCase& c = GetParam();
  bool closed = false;
  const QByteArray response = Exchange(FServer->Port(), c.Request, c.HalfClose, closed);
  EXPECT_TRUE(response.startsWith(c.Status)) << response.toStdString();
  if (!c.ContentType.isEmpty()) {
    EXPECT_TRUE(response.contains("\r\nContent-Type: " + c.ContentType)) << response.toStdString();
  }
  EXPECT_EQ(FRenders, c.Rendered ? 1 : 0);
  EXPECT_TRUE(closed) << "the server should close";
}

INSTANTIATE_TEST_SUITE_P(
    Table, MetricsHttpTest,
    testing::Values(
        THttpCase{"Metrics", "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n",
                  true},
        THttpCase{"MetricsHttp10", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n", true},
        THttpCase{"QueryIgnored", "GET /metrics?x=1 HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 ", true},
        // A client that ends its side after the request still gets the whole answer.
        THttpCase{"HalfClosed", "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK\r\n", true, true},
        THttpCase{"HalfClosedHttp10", "GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK\r\n", true, true},
        THttpCase{"HalfClosedMidRequest", "GET /metr", "", false, true},
        THttpCase{"AbsoluteForm", "GET http://x:9464/metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\n", true},
        THttpCase{"AbsoluteFormOtherPath", "GET http://x/ HTTP/1.1\r\n\r\n", "HTTP/1.1 404 ", false},
        THttpCase{"AbsoluteFormNoPath", "GET http://x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 ", false},
        THttpCase{"LeadingEmptyLine", "\r\nGET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK\r\n",
                  true},
        THttpCase{"OpenMetricsNotAcceptable",
                  "GET /metrics HTTP/1.1\r\nAccept: application/openmetrics-text;q=0\r\nConnection: close\r\n\r\n",
                  "HTTP/1.1 200 OK\r\n", true, false, "text/plain; version=0.0.4"},
        THttpCase{"HeadAtLimit", HeadOfSize(TMetricsServer::MaxRequestBytes, "GET /metrics HTTP/1.0\r\n"),
                  "HTTP/1.1 200 OK\r\n", true},
        THttpCase{"HeadOneOverLimit", HeadOfSize(TMetricsServer::MaxRequestBytes + 1), "HTTP/1.1 431 ", false},
        THttpCase{"HeadTwoOverLimit", HeadOfSize(TMetricsServer::MaxRequestBytes + 2), "HTTP/1.1 431 ", false},
        THttpCase{"OtherPath", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 ", false},
        THttpCase{"PathPrefix", "GET /metricsx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 ", false},
        THttpCase{"Post", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 ", false},
        THttpCase{"Head", "HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 ", false},
        THttpCase{"Body", "GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 413 ", false},
        THttpCase{"Chunked", "GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 413 ",
                  false},
        THttpCase{"HugeHeader", "GET /metrics HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n",
                  "HTTP/1.1 431 ", false},
        THttpCase{"HugeLineNoEnd", QByteArray(TMetricsServer::MaxRequestBytes + 10, 'G'), "HTTP/1.1 431 ", false},
        THttpCase{"BareNewlines", "GET /metrics HTTP/1.1\nHost: x\n\r\n\r\n", "HTTP/1.1 400 ", false},
        THttpCase{"NoVersion", "GET /metrics\r\n\r\n", "HTTP/1.1 400 ", false},
        THttpCase{"FoldedHeader", "GET /metrics HTTP/1.1\r\nA: b\r\n  c\r\n\r\n", "HTTP/1.1 400 ", false},
        THttpCase{"Http2", "GET /metrics HTTP/2.0\r\n\r\n", "HTTP/1.1 505 ", false}),
    [](const testing::TestParamInfo<THttpCase>& row) { return row.param.Name; });

TEST_F(MetricsServerTest, KeepsTheConnectionForTheNextScrapeAndNegotiatesTheFormat)
{
  Listen();
  auto socket = Connect();
  socket->write("GET /metrics HTTP/1.1\r\nAccept: text/plain;version=0.0.4\r\n\r\n");
  const QByteArray first = ReadResponse(*socket);
  EXPECT_TRUE(first.contains("Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n")) << first.toStdString();
  EXPECT_TRUE(first.contains("Connection: keep-alive\r\n"));
  EXPECT_TRUE(first.endsWith("\r\n\r\nprom 1\n"));
  // Two requests in one write: both answered, in order.
  socket->write(
      "GET /metrics HTTP/1.1\r\nAccept: application/openmetrics-text;version=1.0.0\r\n\r\n"
      "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
  const QByteArray rest = ReadToClose(*socket);
  EXPECT_TRUE(rest.startsWith("HTTP/1.1 200 OK\r\nContent-Type: application/openmetrics-text; version=1.0.0"))
      << rest.toStdString();
  EXPECT_TRUE(rest.contains("om 1\n# EOF\nHTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(rest.endsWith("prom 1\n"));
  EXPECT_EQ(FRenders, 3);
  EXPECT_EQ(FServer->Scrapes(), 3u);
}

TEST_F(MetricsServerTest, RequestsHeldBackForASlowReaderAreAllAnswered)
{
  // Pages far larger than what the server lets wait unsent, and 20 of them more than the kernel's
  // socket buffers take: the server answers the pipelined requests a few at a time, as the
  // client reads.
  constexpr qsizetype PageBytes = 2 << 20;
  FServer = std::make_unique<TMetricsServer>([this](TExpositionFormat) {
    ++FRenders;
    return QByteArray(PageBytes, '~');
  });
  Listen();
  auto socket = Connect();
  // The client's own buffer must not take what the test means to leave unread.
  socket->setReadBufferSize(64 * 1024);
  QByteArray requests;
  for (int i = 0; i < 19; ++i) requests += "GET /metrics HTTP/1.1\r\n\r\n";
  requests += "GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n";
  socket->write(requests);
  QTest::qWait(200);  // the client reads nothing yet
  EXPECT_LT(FRenders, 20);
  socket->setReadBufferSize(0);  // now it reads all there is
  const QByteArray all = ReadToClose(*socket);
  EXPECT_EQ(FRenders, 20);
  EXPECT_EQ(all.count("HTTP/1.1 200 OK\r\n"), 20);
  EXPECT_EQ(all.count('~'), 20 * PageBytes);
}

TEST_F(MetricsServerTest, ClosesAClientThatDoesNotFinishItsRequest)
{
  FServer->RequestTimeoutMs = 300;
  Listen();
  auto idle = Connect();
  auto slow = Connect();
  slow->write("GET /metr");
  QSignalSpy idleClosed(idle.get(), &QTcpSocket::disconnected);
  QSignalSpy slowClosed(slow.get(), &QTcpSocket::disconnected);
  EXPECT_TRUE(idleClosed.wait(WaitMs));
  EXPECT_TRUE(slowClosed.count() > 0 || slowClosed.wait(WaitMs));
  EXPECT_TRUE(idle->readAll().isEmpty());
  EXPECT_EQ(FRenders, 0);
  // The server goes on serving others.
  auto next = Connect();
  next->write("GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(ReadToClose(*next).startsWith("HTTP/1.1 200 OK"));
}

TEST_F(MetricsServerTest, RefusesConnectionsBeyondTheCap)
{
  Listen();
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (int i = 0; i < TMetricsServer::MaxConnections; ++i) held.push_back(Connect());
  // Let the server take all of them before one more comes.
  QTest::qWait(100);
  auto extra = Connect();
  QSignalSpy closed(extra.get(), &QTcpSocket::disconnected);
  EXPECT_TRUE(closed.wait(WaitMs));
  held.front()->write("GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(ReadToClose(*held.front()).startsWith("HTTP/1.1 200 OK"));
}

TEST_F(MetricsServerTest, PortInUseIsAOneLineError)
{
  Listen();
  TMetricsServer second([](TExpositionFormat) { return QByteArray(); });
  QString error;
  EXPECT_FALSE(second.Listen(QHostAddress::LocalHost, FServer->Port(), error));
  EXPECT_TRUE(error.contains(QStringLiteral("127.0.0.1:%1").arg(FServer->Port()))) << error.toStdString();
  EXPECT_FALSE(error.contains(u'\n'));
}

}  // namespace
