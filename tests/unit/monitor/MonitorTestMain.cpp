// Runs the monitor tests. Without arguments the tests that need a test host skip themselves. With
// --test-host=datagram or --test-host=raw the process first enters a test host of its own, with
// net.ipv4.ping_group_range opened (the datagram socket) or closed (the raw one), and opens the
// echo engine there as the program does at start-up; replies are read by this thread's loop.
#include "../echo/EngineHost.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

TEngineHost& EngineHost()
{
  static TEngineHost host;
  return host;
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  bool wantHost = false;
  TIcmpSocketKind kind = sk_Datagram;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--test-host=datagram") == 0) wantHost = true;
    if (std::strcmp(argv[i], "--test-host=raw") == 0) {
      wantHost = true;
      kind = sk_Raw;
    }
  }
  QCoreApplication app(argc, argv);

  TEngineHost& engine = EngineHost();
  engine.Kind = kind;
  engine.SkipReason = wantHost ? TTestHost::Unavailable() : "no test host asked for (--test-host=datagram|raw)";
  if (engine.SkipReason.empty()) {
    // The namespace first: the engine's start-up drops the capabilities that entering needs.
    try {
      engine.Host = std::make_unique<TTestHost>(kind == sk_Datagram);
      engine.Host->EnterOnThisThread();
    } catch (const std::exception& error) {
      engine.SkipReason = std::string("no test host: ") + error.what();
    }
  }
  bool engineOpen = false;
  if (engine.SkipReason.empty()) {
    // Failing here is a real failure: root inside a fresh namespace can always open a socket.
    IcmpStartup();
    engineOpen = true;
    const std::shared_ptr<TIcmpEngine> opened = IcmpHandleEngine(IcmpHandle);
    ReadEchoRepliesOnThisThread();
    if (!opened || opened->Kind() != kind) {
      std::fprintf(stderr, "the test host gave the wrong socket kind\n");
      IcmpShutdown();
      return 1;
    }
  }
  const int result = RUN_ALL_TESTS();
  if (engineOpen) IcmpShutdown();
  engine.Host.reset();
  if (wantHost && !engine.SkipReason.empty() && result == 0) return 77;  // CTest: skipped
  return result;
}
