#include "MetricsServer.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray Response(int status, const char* reason, const QByteArray& contentType, const QByteArray& body,
                    bool keepAlive, const QByteArray& extraHeaders = {})
{
  QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
  text += "Content-Type: " + contentType + "\r\n";
  text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  text += extraHeaders;
  text += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return text + body;
}

QByteArray Problem(int status, const char* reason, const QByteArray& extraHeaders = {})
{
  return Response(status, reason, "text/plain; charset=utf-8", QByteArray(reason) + '\n', false, extraHeaders);
}

bool IsToken(const QByteArray& text)
{
  if (text.isEmpty()) return false;
  for (const char c : text)
    if (c <= ' ' || c >= 127 || QByteArray("()<>@,;:\\\"/[]?={}").contains(c)) return false;
  return true;
}

}  // namespace

// One client, on its own descriptor: collects a request's head, has the server answer it, and
// closes the connection when the request breaks a limit, asks for it, or takes too long. A client
// may end its sending side once its request is out (a half-close, as "nc -N" does): it still gets
// its answers, the connection closing once they are sent. QTcpSocket cannot do that: it drops what
// it has not yet sent as soon as it reads the client's end.
class TMetricsServer::TConnection : public QObject {
public:
  TConnection(TMetricsServer* server, int fd)
      : QObject(server), FServer(server), FFd(fd), FReadable(fd, QSocketNotifier::Read),
        FWritable(fd, QSocketNotifier::Write)
  {
    FWritable.setEnabled(false);
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Close(); });
    connect(&FReadable, &QSocketNotifier::activated, this, [this] { Receive(); });
    connect(&FWritable, &QSocketNotifier::activated, this, [this] { Writable(); });
    FTimer.start(server->RequestTimeoutMs);
  }
  ~TConnection() override
  {
    FReadable.setEnabled(false);
    FWritable.setEnabled(false);
    ::close(FFd);
    --FServer->FOpen;
  }

private:
  // Reads what the client sent, as far as the buffer takes it, then answers what it holds.
  void Receive()
  {
    char bytes[4096];
    for (;;) {
      // Bytes beyond what the buffer may take stay in the kernel until the head before them is done.
      const qsizetype room = FClosing ? qsizetype(sizeof bytes) : MaxRequestBytes + 1 - FBuffer.size();
      if (room <= 0) break;
      const ssize_t n = ::recv(FFd, bytes, static_cast<size_t>(std::min<qsizetype>(room, sizeof bytes)), 0);
      if (n > 0) {
        // Nothing more is answered on a connection that is closing: what comes is read and dropped.
        if (!FClosing) FBuffer.append(bytes, n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n < 0) {  // a reset: the client is gone
        Close();
        return;
      }
      // The client ended its side: nothing more comes, but it may still read what is sent.
      FPeerDone = true;
      FReadable.setEnabled(false);
      if (FClosing) {
        if (Unsent() == 0) Close();
        return;
      }
      break;
    }
    if (!FClosing) Answer();
  }

  void Answer()
  {
    // A client that sends requests faster than it reads the answers gets no more answers until
    // it has read them: what waits to be sent stays bounded.
    while (!FGone && Unsent() <= MaxUnsentBytes) {
      // An empty line before a request line is allowed and passed over.
      while (FBuffer.startsWith("\r\n")) FBuffer.remove(0, 2);
      const qsizetype end = FBuffer.indexOf("\r\n\r\n");
      if (end < 0 && FBuffer.size() <= MaxRequestBytes) break;
      // The head counts up to and with its closing empty line.
      if (end < 0 || end + 4 > MaxRequestBytes) {
        Queue(Problem(431, "Request Header Fields Too Large"));
        Finish();
        return;
      }
      const QByteArray head = FBuffer.left(end);
      FBuffer.remove(0, end + 4);
      bool keepAlive = false;
      Queue(FServer->Answer(head, keepAlive));
      if (!keepAlive) {
        Finish();
        return;
      }
      FTimer.start(FServer->RequestTimeoutMs);
    }
    if (FGone) return;
    // A client that has ended its side gets the answers to the whole requests it sent, then the end.
    if (FPeerDone && Unsent() <= MaxUnsentBytes) {
      Finish();
      return;
    }
    // Read on while the buffer has room; a full one waits until its head has been answered.
    FReadable.setEnabled(!FPeerDone && FBuffer.size() <= MaxRequestBytes);
  }

  void Queue(const QByteArray& bytes)
  {
    FOut += bytes;
    Flush();
  }

  // Sends what the kernel takes now; the rest waits for the descriptor to be writable.
  void Flush()
  {
    while (!FGone && Unsent() > 0) {
      const ssize_t n = ::send(FFd, FOut.constData() + FSentAt, static_cast<size_t>(Unsent()),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        FSentAt += n;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Close();  // the client went away
      return;
    }
    if (Unsent() == 0) {
      FOut.clear();
      FSentAt = 0;
    }
    if (!FGone) FWritable.setEnabled(Unsent() > 0);
  }

  void Writable()
  {
    Flush();
    if (FGone || Unsent() > 0) return;
    if (FClosing)
      ShutDown();
    else
      Answer();  // requests held back while the client was slow to read its answers go on
  }

  qsizetype Unsent() const { return FOut.size() - FSentAt; }

  // Sends what was queued, then ends the sending side and reads on until the client closes (or
  // the time runs out): closing at once with the client's bytes unread would reset the connection,
  // and a reset may destroy the answer before the client has read it.
  void Finish()
  {
    if (FGone) return;
    FClosing = true;
    FBuffer.clear();
    FTimer.start(FServer->RequestTimeoutMs);
    FReadable.setEnabled(!FPeerDone);
    if (Unsent() == 0) ShutDown();
  }

  void ShutDown()
  {
    if (FShutDown) return;
    FShutDown = true;
    ::shutdown(FFd, SHUT_WR);
    // A client that ended its side already has all it will get.
    if (FPeerDone) Close();
  }

  void Close()
  {
    if (FGone) return;
    FGone = true;
    FTimer.stop();
    FReadable.setEnabled(false);
    FWritable.setEnabled(false);
    deleteLater();
  }

  static constexpr qint64 MaxUnsentBytes = 1 << 20;

  TMetricsServer* FServer;
  int FFd;
  QSocketNotifier FReadable;
  QSocketNotifier FWritable;
  QTimer FTimer;
  QByteArray FBuffer;      // received, not yet answered
  QByteArray FOut;         // answers not yet (wholly) sent
  qsizetype FSentAt = 0;   // of FOut
  bool FPeerDone = false;  // the client ended its sending side
  bool FClosing = false;
  bool FShutDown = false;
  bool FGone = false;
};

// Hands each accepted descriptor over as it is, before Qt wraps it in a socket.
class TMetricsServer::TListener : public QTcpServer {
public:
  using QTcpServer::QTcpServer;
  std::function<void(qintptr)> OnIncoming;

protected:
  void incomingConnection(qintptr fd) override { OnIncoming(fd); }
};

TMetricsServer::TMetricsServer(std::function<QByteArray(TExpositionFormat)> render, QObject* parent)
    : QObject(parent), FRender(std::move(render)), FServer(new TListener(this))
{
  FServer->OnIncoming = [this](qintptr fd) { Accept(static_cast<int>(fd)); };
}

TMetricsServer::~TMetricsServer()
{
  // Connections go before the counter they lower.
  const QObjectList connections = children();
  for (QObject* child : connections)
    if (child != FServer) delete child;
}

bool TMetricsServer::Listen(const QHostAddress& address, uint16_t port, QString& error)
{
  if (FServer->listen(address, port)) return true;
  const QString where = address.protocol() == QAbstractSocket::IPv6Protocol
                            ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
                            : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
  error = QStringLiteral("cannot serve metrics on %1: %2").arg(where, FServer->errorString());
  return false;
}

uint16_t TMetricsServer::Port() const
{
  return FServer->serverPort();
}

void TMetricsServer::Accept(int fd)
{
  if (FOpen >= MaxConnections) {
    ::close(fd);
    return;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  ++FOpen;
  new TConnection(this, fd);
}

QByteArray TMetricsServer::Answer(const QByteArray& head, bool& keepAlive)
{
  keepAlive = false;
  const QList<QByteArray> lines = head.split('\n');
  QList<QByteArray> request;
  for (const QByteArray& line : lines)
    if (!line.endsWith('\r') && &line != &lines.last()) return Problem(400, "Bad Request");
  const QByteArray requestLine = lines.first().chopped(lines.size() > 1 ? 1 : 0);
  request = requestLine.split(' ');
  if (request.size() != 3 || !IsToken(request[0]) || !request[2].startsWith("HTTP/"))
    return Problem(400, "Bad Request");
  // The target in origin form ("/metrics"), or in absolute form ("http://host:port/metrics", which
  // a server must accept too): only the path counts, as the authority names this server anyway.
  QByteArray target = request[1];
  if (target.toLower().startsWith("http://") || target.toLower().startsWith("https://")) {
    const qsizetype authority = target.indexOf("://") + 3;
    const qsizetype slash = target.indexOf('/', authority);
    target = slash < 0 ? QByteArray("/") : target.mid(slash);
  }
  if (!target.startsWith('/')) return Problem(400, "Bad Request");
  const QByteArray& version = request[2];
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return Problem(505, "HTTP Version Not Supported");

  QByteArray accept;
  QByteArray connection;
  bool body = false;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
    const qsizetype colon = line.indexOf(':');
    // Folded (obsolete) continuation lines and names with blanks are refused, as HTTP/1.1 allows.
    if (colon <= 0 || !IsToken(line.left(colon))) return Problem(400, "Bad Request");
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "accept")
      accept += value + ',';
    else if (name == "connection")
      connection = value.toLower();
    else if (name == "transfer-encoding")
      body = true;
    else if (name == "content-length")
      body = body || value != "0";
  }
  // No request here has a body; one announced would have to be read to find the next request.
  if (body) return Problem(413, "Content Too Large");

  const QByteArray& method = request[0];
  if (method != "GET") return Problem(405, "Method Not Allowed", "Allow: GET\r\n");
  const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
  if (path != "/metrics") return Problem(404, "Not Found");

  keepAlive = version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
  const TExpositionFormat format = FormatForAccept(accept);
  ++FScrapes;
  return Response(200, "OK", ExpositionContentType(format), FRender(format), keepAlive);
}
