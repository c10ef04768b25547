#pragma once

#include "IcmpDll.h"
#include "Ping.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// The process's one ICMP handle, open between IcmpStartup and IcmpShutdown; 0 before start-up,
// INVALID_HANDLE_VALUE after a failed one. Written on the main thread.
extern std::atomic<TIcmpHandle> IcmpHandle;
// Whether IcmpHandle is usable. Main thread only.
extern bool IcmpAvailable;
// The destination of every echo request, IPv4 in network byte order; 0 until the first Start.
// Written by TIcmpDllPing::Start, read by every request when it is sent.
extern std::atomic<uint32_t> HostIP;

// The process's ICMPv6 handle beside it, opened at start-up too where the machine has IPv6;
// INVALID_HANDLE_VALUE where it has not, which is no start-up failure.
extern std::atomic<TIcmpHandle> Icmp6Handle;
extern bool Icmp6Available;  // main thread only
// Where HostIP holds no address (INADDR_NONE) because the host has only an IPv6 one: that address,
// with HostFamily AF_INET6. Written by Start and read by SendPing, both on the main thread.
extern sockaddr_in6 HostIP6;
extern int HostFamily;

// A failure of the echo engine's start-up. what() is the program's own message; Cause says in
// one sentence what went wrong and how the user can fix it.
class EIcmpStartupError : public std::runtime_error {
public:
  EIcmpStartupError(const std::string& message, std::string cause)
      : std::runtime_error(message), Cause(std::move(cause)) {}
  std::string Cause;
};

// Opens the ICMP handle and then drops every capability the process holds. Throws
// EIcmpStartupError ("Function call IcmpCreateFile failed.") when no ICMP socket can be opened.
void IcmpStartup();
// Closes the handle, which ends every waiting request at once.
void IcmpShutdown();
// The calling thread's Qt event loop reads the replies of both handles from now on, so that they
// reach the pingers without a hand-off between threads. Before IcmpShutdown, on the same thread.
void ReadEchoRepliesOnThisThread();
// For main(), before any window exists: runs IcmpStartup; on failure writes one sentence naming
// the cause and both remedies to standard error (and into *cause when given), shuts the engine
// down again and returns false.
bool StartEchoEngine(std::string* cause = nullptr);

class TIcmpDllPing;
class TCompletionQueue;

// What one request's completion needs; the echo engine holds it until the request ends.
struct TSendContext {
  int32_t PingID = 0;
  int32_t RoundTripTime = 0;  // ms, of the reply
  // Expires when the pinger is destroyed; the completion then drops the reply.
  std::weak_ptr<TIcmpDllPing*> Pinger;
  // Where a reply is handed to the main thread; null without a Qt application.
  TCompletionQueue* Queue = nullptr;
};

// The pinger the program uses: resolves HostName and sends every request through the
// asynchronous echo call; replies come back to RecordReply on the main thread.
class TIcmpDllPing : public TPing {
public:
  TIcmpDllPing();
  ~TIcmpDllPing() override;

  bool Start() override;
  void Stop() override;
  bool SendPing() override;

  static constexpr uint32_t EchoTimeout = 10000;  // ms
  // The request data area: one byte more than the largest packet size the window passes.
  static constexpr size_t DataAreaSize = 8197;

private:
  static void Complete(const TSendContext& context);
  static TCompletionQueue* MainThreadQueue();

  // Lives exactly as long as this pinger; requests in flight hold weak references.
  std::shared_ptr<TIcmpDllPing*> FAlive;
};
