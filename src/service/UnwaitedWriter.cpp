#include "UnwaitedWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

size_t TUnwaitedWriter::WriteReady(const char* data, size_t size)
{
  size_t written = 0;
  while (written < size) {
    // A descriptor that polls writable takes PIPE_BUF bytes at once without blocking (a pipe has
    // that much room, and a write of at most PIPE_BUF to it is all or nothing); a file or a
    // terminal always polls writable.
    pollfd ready{FFd, POLLOUT, 0};
    if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) break;
    const size_t chunk = std::min<size_t>(size - written, PIPE_BUF);
    const ssize_t n = write(FFd, data + written, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return written;
}

void TUnwaitedWriter::Write(const QByteArray& bytes)
{
  if (FDropped > 0) {
    const QByteArray note = "elant: " + QByteArray::number(static_cast<qulonglong>(FDropped)) +
                            " bytes of alert command output dropped: standard error did not keep up\n";
    if (WriteReady(note.constData(), static_cast<size_t>(note.size())) < static_cast<size_t>(note.size())) {
      FDropped += static_cast<uint64_t>(bytes.size());
      return;
    }
    FDropped = 0;
  }
  const size_t written = WriteReady(bytes.constData(), static_cast<size_t>(bytes.size()));
  FDropped += static_cast<uint64_t>(bytes.size()) - written;
}
