/*
 * Maps numeric handles to ICMP engines and offers asynchronous and blocking echo calls on them.
 * The IPv4 and IPv6 entry points only build or pass on a socket address; SendEcho2 then finds the
 * engine and gives it the request with its completion. The blocking calls are the asynchronous
 * ones plus a wait: WaitForEcho supplies a completion that fills the caller's buffer, and
 * AwaitEcho sleeps until it has run, reading the socket itself where needed. The handle table's
 * lock is held only to look up, add or remove an entry, not while an engine works.
 */
#include "IcmpDll.h"

#include "IcmpEngine.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace {

// Open engines by handle. A call in progress holds its engine, so closing a handle never frees an
// engine under a caller.
struct THandleTable {
  std::mutex Lock;
  std::map<TIcmpHandle, std::shared_ptr<TIcmpEngine>> Engines;
  // Counts up only, so a closed handle's number never names a later engine. Starting at 1 keeps 0
  // free as a value that is never open.
  TIcmpHandle Next = 1;
};

THandleTable& Handles()
{
  static THandleTable table;
  return table;
}

}  // namespace

// The returned pointer shares ownership, so the engine outlives the table's lock and even a
// concurrent IcmpCloseHandle. Null for a handle that is not open.
std::shared_ptr<TIcmpEngine> IcmpHandleEngine(TIcmpHandle handle)
{
  THandleTable& table = Handles();
  std::lock_guard lock(table.Lock);
  const auto found = table.Engines.find(handle);
  return found == table.Engines.end() ? nullptr : found->second;
}

namespace {

TIcmpHandle CreateFile(int family, TIcmpSocketOpenResult* openResult)
{
  TIcmpSocketOpenResult opened = OpenIcmpSocket(family);
  std::shared_ptr<TIcmpEngine> engine;
  if (opened.Fd >= 0) {
    try {
      engine = std::make_shared<TIcmpEngine>(opened.Fd, opened.Kind, family, opened.TxStamps);
    } catch (const std::system_error& error) {
      // The constructor threw, so no engine exists to look after the descriptor. The reason goes
      // into SetupFailure, because the errno fields describe only the opening of the sockets.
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

// The hop limit of the request options, where given.
TIcmpSendOptions SendOptionsOf(const TOption_Information* requestOptions)
{
  TIcmpSendOptions options;
  if (requestOptions) options.HopLimit = requestOptions->Ttl;
  return options;
}

// Takes the completion by reference and moves it on only when an engine accepts the call; until
// then it can still be run here to report a failure.
bool SendEcho2(TIcmpHandle handle, int family, TIcmpCompletion& completion, const sockaddr* destination,
               socklen_t destinationLength, const void* requestData, uint16_t requestSize, uint32_t timeout,
               const TIcmpSendOptions& options)
{
  const std::shared_ptr<TIcmpEngine> engine = IcmpHandleEngine(handle);
  // An IPv4 address sent through an IPv6 handle, or the reverse, fails just like an unknown
  // handle: the completion runs before the return.
  if (!engine || engine->Family() != family) {
    TIcmpEchoResult result;
    result.Status = IP_GENERAL_FAILURE;
    completion(result);
    return false;
  }
  return engine->SendEcho(destination, destinationLength, requestData, requestSize, timeout, std::move(completion),
                          options);
}

// Sleeps until Done holds. Where a loop reads the engine's socket, this thread may be that loop's
// own, so it reads the socket itself meanwhile; Woken is written by a completion on another thread.
void AwaitEcho(TIcmpEngine* engine, int woken, std::mutex& lock, std::condition_variable& ended, const bool& done)
{
  // Done is guarded by the lock, so it is read under it even between polls.
  const auto isDone = [&] {
    std::lock_guard guard(lock);
    return done;
  };
  // Read while the socket can be polled; once it cannot (closed, which completes every request),
  // the completion's signal is all there is to wait for.
  bool reading = engine && engine->LoopReads() && woken >= 0;
  while (reading && !isDone()) {
    // Two wake-ups: the eventfd when another thread completes the request, the socket when this
    // thread has to read. Built anew each round with revents at 0, so a poll interrupted by a
    // signal (EINTR) reads nothing and just goes round again.
    pollfd fds[2] = {{woken, POLLIN, 0}, {engine->Fd(), POLLIN, 0}};
    reading = (poll(fds, 2, -1) >= 0 || errno == EINTR) && !(fds[1].revents & POLLNVAL);
    if (reading && (fds[1].revents & (POLLIN | POLLERR))) engine->ReadReady();
  }
  // Reached also after the loop has seen Done. Taking the lock once more waits for a completion
  // that is still inside its guarded block, which uses the caller's locals.
  std::unique_lock guard(lock);
  ended.wait(guard, [&] { return done; });
}

// Waits for the request that Start sends and fills the reply head at the start of ReplyBuffer
// and as much echoed data as fits behind it.
uint32_t WaitForEcho(TIcmpHandle handle, void* replyBuffer, uint32_t replySize,
                     const std::function<void(TIcmpCompletion)>& start)
{
  // The packed head takes 28 bytes, so a reply buffer of 32 has room for 4 data bytes and one of
  // 284 for all 256. With less than 28 nothing is sent and the result is 0.
  constexpr size_t headSize = offsetof(TsmICMP_Echo_Reply, Data);
  if (!replyBuffer || replySize < headSize) return 0;
  auto* reply = static_cast<TsmICMP_Echo_Reply*>(replyBuffer);
  // Only the head is cleared; bytes behind the copied data keep what the caller had there.
  std::memset(reply, 0, headSize);
  const size_t dataRoom = replySize - headSize;

  const std::shared_ptr<TIcmpEngine> engine = IcmpHandleEngine(handle);
  const int woken = eventfd(0, EFD_CLOEXEC);
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  // May run inside start, on this thread, when the send fails at once, or later on whichever
  // thread completes the request. Its captures are references to this frame, which must therefore
  // not be left before Done is set.
  start([&](const TIcmpEchoResult& result) {
    std::lock_guard guard(lock);
    reply->Status = result.Status;
    reply->RoundTripTime = result.RoundTripTime;
    reply->Address = static_cast<int32_t>(result.Address);
    reply->Options.Ttl = result.Ttl;
    // Data beyond the room is cut off without changing the status, and DataSize tells the bytes
    // copied, not those received.
    const size_t copied = std::min(result.DataSize, dataRoom);
    if (copied > 0) std::memcpy(static_cast<uint8_t*>(replyBuffer) + headSize, result.Data, copied);
    reply->DataSize = static_cast<uint16_t>(copied);
    done = true;
    ended.notify_one();
    // Written while the lock is held, so AwaitEcho cannot return and the descriptor cannot be
    // closed before the write is over.
    if (woken >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(woken, &one, sizeof one);
    }
  });
  AwaitEcho(engine.get(), woken, lock, ended, done);
  if (woken >= 0) close(woken);
  return reply->Status == IP_SUCCESS ? 1 : 0;
}

}  // namespace

TIcmpHandle IcmpCreateFile(TIcmpSocketOpenResult* openResult)
{
  return CreateFile(AF_INET, openResult);
}

TIcmpHandle Icmp6CreateFile(TIcmpSocketOpenResult* openResult)
{
  return CreateFile(AF_INET6, openResult);
}

bool IcmpCloseHandle(TIcmpHandle handle)
{
  // Declared outside the locked block so that Close runs without the table's lock: it completes
  // waiting requests, and a completion that used a handle would otherwise block on that lock. With
  // the entry erased first, new calls no longer find the engine.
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

bool IcmpSendEcho2(TIcmpHandle handle, TIcmpCompletion completion, uint32_t destinationAddress, const void* requestData,
                   uint16_t requestSize, const TOption_Information* requestOptions, uint32_t timeout)
{
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = destinationAddress;
  return SendEcho2(handle, AF_INET, completion, reinterpret_cast<const sockaddr*>(&to), sizeof to, requestData,
                   requestSize, timeout, SendOptionsOf(requestOptions));
}

bool Icmp6SendEcho2(TIcmpHandle handle, TIcmpCompletion completion, const sockaddr_in6& destination,
                    const void* requestData, uint16_t requestSize, const TOption_Information* requestOptions,
                    uint32_t timeout)
{
  // The caller's structure is passed whole, so its scope id reaches the engine.
  return SendEcho2(handle, AF_INET6, completion, reinterpret_cast<const sockaddr*>(&destination), sizeof destination,
                   requestData, requestSize, timeout, SendOptionsOf(requestOptions));
}

uint32_t IcmpSendEcho(TIcmpHandle handle, uint32_t destinationAddress, const void* requestData, uint16_t requestSize,
                      const TOption_Information* requestOptions, void* replyBuffer, uint32_t replySize,
                      uint32_t timeout)
{
  // The result of IcmpSendEcho2 can be ignored: a failed send has already run the completion, so
  // the wait ends at once and the status yields 0.
  return WaitForEcho(handle, replyBuffer, replySize, [&](TIcmpCompletion completion) {
    IcmpSendEcho2(handle, std::move(completion), destinationAddress, requestData, requestSize, requestOptions, timeout);
  });
}

uint32_t Icmp6SendEcho(TIcmpHandle handle, const sockaddr_in6& destination, const void* requestData,
                       uint16_t requestSize, const TOption_Information* requestOptions, void* replyBuffer,
                       uint32_t replySize, uint32_t timeout)
{
  return WaitForEcho(handle, replyBuffer, replySize, [&](TIcmpCompletion completion) {
    Icmp6SendEcho2(handle, std::move(completion), destination, requestData, requestSize, requestOptions, timeout);
  });
}
