#pragma once

#include "MetricsText.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

// Serves GET /metrics over HTTP/1.1 on one address, on the main thread. Qt 6.4's QHttpServer reads
// all a client sends into its parser with no limit and keeps idle connections forever, so this is
// a strict handler of its own for the one request it answers: a request's head, its closing empty
// line counted, is at most MaxRequestBytes (else 431) and carries no body (else 413), must arrive whole within
// RequestTimeoutMs of the connection or the previous answer (else the connection is closed), and
// at most MaxConnections are open at once. Other paths get 404, other methods 405, a malformed
// request 400. The target may be in absolute form, and an empty line may come before a request
// line. A client that ends its sending side after its requests still gets their answers. A scrape
// renders the page from what the callback reads, nothing more.
class TMetricsServer : public QObject {
  Q_OBJECT
public:
  static constexpr qsizetype MaxRequestBytes = 8192;
  static constexpr int MaxConnections = 16;

  explicit TMetricsServer(std::function<QByteArray(TExpositionFormat)> render, QObject* parent = nullptr);
  ~TMetricsServer() override;

  // Milliseconds a request may take to arrive; set before Listen.
  int RequestTimeoutMs = 10000;

  // False, with a one-line reason in error, when the address cannot be bound (in use, not ours).
  bool Listen(const QHostAddress& address, uint16_t port, QString& error);
  uint16_t Port() const;
  // Requests answered with 200 so far.
  uint64_t Scrapes() const { return FScrapes; }

private:
  class TConnection;
  class TListener;
  void Accept(int fd);
  QByteArray Answer(const QByteArray& head, bool& keepAlive);

  std::function<QByteArray(TExpositionFormat)> FRender;
  TListener* FServer = nullptr;
  int FOpen = 0;
  uint64_t FScrapes = 0;
};
