#pragma once

#include "IcmpDll.h"
#include "Ping.h"
#include "Prober.h"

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
// The process's ICMPv6 handle beside it, opened at start-up too where the machine has IPv6;
// INVALID_HANDLE_VALUE where it has not, which is no start-up failure.
extern std::atomic<TIcmpHandle> Icmp6Handle;
extern bool Icmp6Available;  // main thread only

// A failure of the echo engine's start-up. what() is the program's own message; Cause says in
// one sentence what went wrong and how the user can fix it.
class EIcmpStartupError : public std::runtime_error {
public:
  EIcmpStartupError(const std::string& message, std::string cause)
      : std::runtime_error(message), Cause(std::move(cause))
  {
  }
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

// The pinger the program uses: resolves HostName into its own destination and sends every
// request there through the asynchronous echo call; replies come back to RecordReply, and
// requests that end without one to RecordFailure, on the main thread. Pingers are independent:
// each has its own destination, and a reply reaches only the pinger whose request it answers.
class TIcmpDllPing : public TPing {
public:
  TIcmpDllPing();
  ~TIcmpDllPing() override;

  // False when the host cannot be resolved or its address family is not available (LastError
  // says which), or when the ICMP handle is not open (LastError empty).
  bool Start() override;
  void Stop() override;
  // Always true, whatever becomes of the request; SendError says when it could not be sent.
  bool SendPing() override;
  // The same from another thread (the send scheduler's), where nothing the main thread does can
  // hold the request back; with a Qt application only.
  bool SendsOffMainThread() const override;
  void SendPingOffMainThread() override;
  void DeliverWaiting() override { FProber.DeliverWaiting(); }
  bool LooksUpNames() const override { return true; }

  // Why the last Start failed, empty after a success.
  const QString& LastError() const { return FLastError; }
  QString StartError() const override { return FLastError; }
  // Why the last SendPing's request could not be sent, empty when it went out.
  QString SendError() const override { return FSendError; }
  // The destination resolved by the last Start: AF_INET with Address (network byte order;
  // INADDR_NONE when the host has only an IPv6 address), or AF_INET6 with Address6.
  int Family() const { return FFamily; }
  uint32_t Address() const { return FAddress; }
  const sockaddr_in6& Address6() const { return FAddress6; }
  // The destination as text ("192.0.2.1", "2001:db8::1"); empty before a successful Start.
  QString AddressText() const override;

  static constexpr uint32_t EchoTimeout = 10000;  // ms
  // The request data area: one byte more than the largest packet size the window passes.
  static constexpr size_t DataAreaSize = 8197;

private:
  void Complete(const TProbeCompletion& completion);
  void Sent(uint64_t request, int64_t sentUtcUs, int32_t status);
  // The request numbered `number`, to this pinger's destination.
  TProbeRequest Request(uint32_t number) const;

  // Completions due when the pinger goes are dropped with it.
  TProber FProber;
  int FFamily = AF_INET;
  uint32_t FAddress = 0;
  sockaddr_in6 FAddress6{};
  QString FLastError;
  QString FSendError;
};
