#include "MetricsServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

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

// One client: collects a request's head, has the server answer it, and closes the connection
// when the request breaks a limit, asks for it, or takes too long.
class TMetricsServer::TConnection : public QObject {
public:
  TConnection(TMetricsServer* server, QTcpSocket* socket) : QObject(server), FServer(server), FSocket(socket)
  {
    socket->setParent(this);
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Close(); });
    connect(socket, &QTcpSocket::readyRead, this, [this] { Read(); });
    connect(socket, &QTcpSocket::disconnected, this, [this] { Close(); });
    // Requests held back while the client was slow to read its answers go on as it reads.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
      if (!FClosing && !FBuffer.isEmpty() && FSocket->bytesToWrite() <= MaxUnsentBytes) Read();
    });
    FTimer.start(server->RequestTimeoutMs);
  }
  ~TConnection() override { --FServer->FOpen; }

private:
  void Read()
  {
    if (FClosing) {
      FSocket->readAll();  // nothing more is answered on a connection that is closing
      return;
    }
    FBuffer += FSocket->read(MaxRequestBytes + 1 - FBuffer.size());
    // A client that sends requests faster than it reads the answers gets no more answers until
    // it has read them: what waits to be sent stays bounded.
    while (FSocket->bytesToWrite() <= MaxUnsentBytes) {
      const qsizetype end = FBuffer.indexOf("\r\n\r\n");
      if (end < 0) break;
      const QByteArray head = FBuffer.left(end);
      FBuffer.remove(0, end + 4);
      bool keepAlive = false;
      FSocket->write(FServer->Answer(head, keepAlive));
      if (!keepAlive) {
        Finish();
        return;
      }
      FTimer.start(FServer->RequestTimeoutMs);
    }
    if (FBuffer.size() > MaxRequestBytes && !FBuffer.contains("\r\n\r\n")) {
      FSocket->write(Problem(431, "Request Header Fields Too Large"));
      Finish();
      return;
    }
    // Bytes beyond what the buffer may take stay in the socket until the head before them is done.
    if (FSocket->bytesAvailable() > 0 && FBuffer.size() < MaxRequestBytes + 1 &&
        FSocket->bytesToWrite() <= MaxUnsentBytes)
      QTimer::singleShot(0, this, [this] { Read(); });
  }

  // Sends what was written, then ends the sending side and reads on until the client closes (or
  // the time runs out): closing at once with the client's bytes unread would reset the connection,
  // and a reset may destroy the answer before the client has read it.
  void Finish()
  {
    FClosing = true;
    FBuffer.clear();
    FSocket->readAll();
    FTimer.start(FServer->RequestTimeoutMs);
    connect(FSocket, &QTcpSocket::bytesWritten, this, [this] { ShutDownWhenSent(); });
    ShutDownWhenSent();
  }

  void ShutDownWhenSent()
  {
    if (FShutDown || FSocket->bytesToWrite() > 0) return;
    FShutDown = true;
    FSocket->flush();
    ::shutdown(static_cast<int>(FSocket->socketDescriptor()), SHUT_WR);
  }

  void Close()
  {
    if (FGone) return;
    FGone = true;
    FTimer.stop();
    FSocket->abort();
    deleteLater();
  }

  static constexpr qint64 MaxUnsentBytes = 1 << 20;

  TMetricsServer* FServer;
  QTcpSocket* FSocket;
  QTimer FTimer;
  QByteArray FBuffer;
  bool FClosing = false;
  bool FShutDown = false;
  bool FGone = false;
};

TMetricsServer::TMetricsServer(std::function<QByteArray(TExpositionFormat)> render, QObject* parent)
    : QObject(parent), FRender(std::move(render)), FServer(new QTcpServer(this))
{
  connect(FServer, &QTcpServer::newConnection, this, &TMetricsServer::Accept);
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

void TMetricsServer::Accept()
{
  while (QTcpSocket* socket = FServer->nextPendingConnection()) {
    if (FOpen >= MaxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++FOpen;
    new TConnection(this, socket);
  }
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
  if (request.size() != 3 || !IsToken(request[0]) || !request[1].startsWith('/') || !request[2].startsWith("HTTP/"))
    return Problem(400, "Bad Request");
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
  const QByteArray path = request[1].left(request[1].indexOf('?') < 0 ? request[1].size() : request[1].indexOf('?'));
  if (path != "/metrics") return Problem(404, "Not Found");

  keepAlive = version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
  const TExpositionFormat format = FormatForAccept(accept);
  ++FScrapes;
  return Response(200, "OK", ExpositionContentType(format), FRender(format), keepAlive);
}
