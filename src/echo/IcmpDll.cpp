#include "IcmpDll.h"

#include "IcmpEngine.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Open engines by handle. A call in flight holds its engine, so closing a handle never frees an
// engine under a waiting caller.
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

std::shared_ptr<TIcmpEngine> FindEngine(TIcmpHandle handle)
{
  THandleTable& table = Handles();
  std::lock_guard lock(table.Lock);
  const auto found = table.Engines.find(handle);
  return found == table.Engines.end() ? nullptr : found->second;
}

}  // namespace

TIcmpHandle IcmpCreateFile(TIcmpSocketOpenResult* openResult)
{
  const TIcmpSocketOpenResult opened = OpenIcmpSocket();
  if (openResult) *openResult = opened;
  if (opened.Fd < 0) return INVALID_HANDLE_VALUE;
  auto engine = std::make_shared<TIcmpEngine>(opened.Fd, opened.Kind);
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

uint32_t IcmpSendEcho(TIcmpHandle handle, uint32_t destinationAddress, const void* requestData, uint16_t requestSize,
                      const TOption_Information* /*requestOptions*/, void* replyBuffer, uint32_t replySize,
                      uint32_t timeout)
{
  constexpr size_t headSize = offsetof(TsmICMP_Echo_Reply, Data);
  if (!replyBuffer || replySize < headSize) return 0;
  auto* reply = static_cast<TsmICMP_Echo_Reply*>(replyBuffer);
  const std::shared_ptr<TIcmpEngine> engine = FindEngine(handle);
  if (!engine) {
    std::memset(reply, 0, headSize);
    reply->Status = IP_GENERAL_FAILURE;
    return 0;
  }
  return engine->SendEcho(destinationAddress, requestData, requestSize, reply, replySize - headSize, timeout);
}

TIcmpSocketKind IcmpHandleKind(TIcmpHandle handle)
{
  const std::shared_ptr<TIcmpEngine> engine = FindEngine(handle);
  return engine ? engine->Kind() : sk_Datagram;
}

TIcmpDropCounts IcmpHandleDropCounts(TIcmpHandle handle)
{
  const std::shared_ptr<TIcmpEngine> engine = FindEngine(handle);
  return engine ? engine->DropCounts() : TIcmpDropCounts{};
}
