// Runs the engine tests against a test host, with the socket kind chosen on the command line:
// --socket=datagram opens net.ipv4.ping_group_range inside the host, --socket=raw closes it.
#include "EngineHost.h"
#include "echo/IcmpDllPing.h"
#include "echo/IcmpEngine.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

TEngineHost& EngineHost()
{
  static TEngineHost host;
  return host;
}

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  TIcmpSocketKind kind = sk_Datagram;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--socket=raw") == 0) kind = sk_Raw;
  QCoreApplication app(argc, argv);

  TEngineHost& engine = EngineHost();
  engine.Kind = kind;
  engine.SkipReason = TTestHost::Unavailable();
  if (engine.SkipReason.empty()) {
    try {
      engine.Host = std::make_unique<TTestHost>(kind == sk_Datagram);
      engine.Host->EnterOnThisThread();
    } catch (const std::exception& error) {
      engine.SkipReason = std::string("no test host: ") + error.what();
    }
  }
  if (engine.SkipReason.empty()) {
    // Failing here is a real failure: root inside a fresh namespace can always open a socket.
    IcmpStartup();
    if (IcmpHandleEngine(IcmpHandle)->Kind() != kind) {
      std::fprintf(stderr, "the test host gave the wrong socket kind\n");
      return 1;
    }
  }
  const int result = RUN_ALL_TESTS();
  IcmpShutdown();
  engine.Host.reset();
  if (!engine.SkipReason.empty() && result == 0) return 77;  // CTest: skipped
  return result;
}
