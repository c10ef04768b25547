#pragma once

#include "IcmpDll.h"
#include "Ping.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// The process's one ICMP handle, open between IcmpStartup and IcmpShutdown; 0 before start-up,
// INVALID_HANDLE_VALUE after a failed one. Read by the echo workers, written on the main thread.
extern std::atomic<TIcmpHandle> IcmpHandle;
// Whether IcmpHandle is usable. Main thread only.
extern bool IcmpAvailable;
// The destination of every echo request, IPv4 in network byte order; 0 until the first Start.
// Written by TIcmpDllPing::Start, read by every request when it is sent.
extern std::atomic<uint32_t> HostIP;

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
// Closes the handle, which wakes every waiting request at once, and waits for the echo workers
// to finish (they return immediately).
void IcmpShutdown();
// For main(), before any window exists: runs IcmpStartup; on failure writes one sentence naming
// the cause and both remedies to standard error (and into *cause when given), shuts the engine
// down again and returns false.
bool StartEchoEngine(std::string* cause = nullptr);

class TIcmpDllPing;
class TCompletionQueue;

// Everything one request needs, shared by SendPing, its worker and its completion.
struct TSendContext {
  uint8_t Data[8197] = {};
  TsmICMP_Echo_Reply PingReply = {};
  int32_t PingID = 0;
  // The pinger's PingSize when the request was made: the worker never touches the pinger.
  int32_t PingSize = 0;
  // Expires when the pinger is destroyed; the completion then drops the reply.
  std::weak_ptr<TIcmpDllPing*> Pinger;
  // Where the worker hands a reply to the main thread; null without a Qt application.
  TCompletionQueue* Queue = nullptr;
};

// The pinger the program uses: resolves HostName and sends every request through the blocking
// IcmpSendEcho on a worker thread; replies come back to RecordReply on the main thread.
class TIcmpDllPing : public TPing {
public:
  TIcmpDllPing();
  ~TIcmpDllPing() override;

  bool Start() override;
  void Stop() override;
  bool SendPing() override;

  static constexpr uint32_t EchoTimeout = 10000;  // ms

private:
  static void Worker(const std::shared_ptr<TSendContext>& context);
  static void Complete(const TSendContext& context);
  static TCompletionQueue* MainThreadQueue();

  // Lives exactly as long as this pinger; requests in flight hold weak references.
  std::shared_ptr<TIcmpDllPing*> FAlive;
};
