#include "SchedulerReplies.h"

#include "SendScheduler.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"

#include <memory>

namespace {

// Packets read per wake-up: a flood of them never holds a send back for long.
constexpr size_t PacketsPerRead = 32;

}  // namespace

void ReadEchoRepliesOnSchedulerThread(TSendScheduler& scheduler)
{
  for (const TIcmpHandle handle : {IcmpHandle.load(), Icmp6Handle.load()}) {
    const std::shared_ptr<TIcmpEngine> engine = IcmpHandleEngine(handle);
    if (!engine || !engine->ReadElsewhere()) continue;
    // The reader ends once its engine has closed the socket, or is gone.
    scheduler.AddReader(engine->Fd(), [weak = std::weak_ptr<TIcmpEngine>(engine)] {
      const std::shared_ptr<TIcmpEngine> open = weak.lock();
      return open && open->ReadReady(false, PacketsPerRead);
    });
  }
}
