#include "TestHostRun.h"

#include "../unit/echo/EngineHost.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"

#include <gtest/gtest.h>

#include <cstdio>

TEngineHost& EngineHost()
{
  static TEngineHost host;
  return host;
}

int RunTestsInTestHost(bool wantHost, TIcmpSocketKind kind)
{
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
  if (wantHost && !engine.SkipReason.empty() && result == 0) return 77;
  return result;
}
