#include "IcmpDll.h"

#include "IcmpEngine.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace {

// Open engines by handle. A call in progress holds its engine, so closing a handle never frees an
// engine under a caller.
struct THandleTable {
  std::mutex Lock;
  std::map<TIcmpHandle, std::shared_ptr<TIcmpEngine>> Engines;
  TIcmpHandle Next = 1;
};

THandleTable& Handles()
{
  static THandleTable table;
  return table;
}

}  // namespace

std::shared_ptr<TIcmpEngine> IcmpHandleEngine(TIcmpHandle handle)
{
  THandleTable& table = Handles();
  std::lock_guard lock(table.Lock);
  const auto found = table.Engines.find(handle);
  return found == table.Engines.end() ? nullptr : found->second;
}

TIcmpHandle IcmpCreateFile(TIcmpSocketOpenResult* openResult)
{
  TIcmpSocketOpenResult opened = OpenIcmpSocket();
  std::shared_ptr<TIcmpEngine> engine;
  if (opened.Fd >= 0) {
    try {
      engine = std::make_shared<TIcmpEngine>(opened.Fd, opened.Kind, opened.TxStamps);
    } catch (const std::system_error& error) {
      close(opened.Fd);
      opened.Fd = -1;
      opened.SetupFailure = error.what();
    }
  }
  if (openResult) *openResult = opened;
  if (!engine) return INVALID_HANDLE_VALUE;
  THandleTable& table = Handles();
  std::lock_guard lock(table.Lock);
  const TIcmpHandle handle = table.Next++;
  table.Engines.emplace(handle, std::move(engine));
  return handle;
}

bool IcmpCloseHandle(TIcmpHandle handle)
{
  std::shared_ptr<TIcmpEngine> engine;
  {
    THandleTable& table = Handles();
    std::lock_guard lock(table.Lock);
    const auto found = table.Engines.find(handle);
    if (found == table.Engines.end()) return false;
    engine = std::move(found->second);
    table.Engines.erase(found);
  }
  engine->Close();
  return true;
}

bool IcmpSendEcho2(TIcmpHandle handle, TIcmpCompletion completion, uint32_t destinationAddress,
                   const void* requestData, uint16_t requestSize, const TOption_Information* /*requestOptions*/,
                   uint32_t timeout)
{
  const std::shared_ptr<TIcmpEngine> engine = IcmpHandleEngine(handle);
  if (!engine) {
    TIcmpEchoResult result;
    result.Status = IP_GENERAL_FAILURE;
    completion(result);
    return false;
  }
  return engine->SendEcho(destinationAddress, requestData, requestSize, timeout, std::move(completion));
}

uint32_t IcmpSendEcho(TIcmpHandle handle, uint32_t destinationAddress, const void* requestData, uint16_t requestSize,
                      const TOption_Information* requestOptions, void* replyBuffer, uint32_t replySize,
                      uint32_t timeout)
{
  constexpr size_t headSize = offsetof(TsmICMP_Echo_Reply, Data);
  if (!replyBuffer || replySize < headSize) return 0;
  auto* reply = static_cast<TsmICMP_Echo_Reply*>(replyBuffer);
  std::memset(reply, 0, headSize);
  const size_t dataRoom = replySize - headSize;

  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  IcmpSendEcho2(
      handle,
      [&](const TIcmpEchoResult& result) {
        std::lock_guard guard(lock);
        reply->Status = result.Status;
        reply->RoundTripTime = result.RoundTripTime;
        reply->Address = static_cast<int32_t>(result.Address);
        reply->Options.Ttl = result.Ttl;
        const size_t copied = std::min(result.DataSize, dataRoom);
        if (copied > 0) std::memcpy(static_cast<uint8_t*>(replyBuffer) + headSize, result.Data, copied);
        reply->DataSize = static_cast<uint16_t>(copied);
        done = true;
        ended.notify_one();
      },
      destinationAddress, requestData, requestSize, requestOptions, timeout);
  std::unique_lock guard(lock);
  ended.wait(guard, [&] { return done; });
  return reply->Status == IP_SUCCESS ? 1 : 0;
}
