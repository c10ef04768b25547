#pragma once

#include <QByteArray>
#include <cstdint>

// Writes to a descriptor only what it takes without waiting, and drops the rest: the alert
// commands' output copied to the service's standard error, where a slow reader (a full pipe) must
// not hold up the service's thread, its signals and its replies. Dropped bytes are counted and
// told on the descriptor once it takes writes again. Main thread only.
class TUnwaitedWriter {
public:
  explicit TUnwaitedWriter(int fd) : FFd(fd) {}

  void Write(const QByteArray& bytes);
  // Bytes dropped since the latest note of them.
  uint64_t Dropped() const { return FDropped; }

private:
  // Writes as much of [data, data + size) as goes without waiting; the number of bytes written.
  size_t WriteReady(const char* data, size_t size);

  int FFd;
  uint64_t FDropped = 0;
};
