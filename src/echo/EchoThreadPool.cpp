#include "EchoThreadPool.h"

#include <QThreadPool>

QThreadPool& EchoThreadPool()
{
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(EchoThreadLimit);
    p->setExpiryTimeout(15000);
    // A worker only builds a packet and waits; a small stack keeps hundreds of them cheap.
    p->setStackSize(512 * 1024);
    return p;
  }();
  return *pool;
}
