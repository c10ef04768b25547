// Runs the engine tests against a test host, with the socket kind chosen on the command line:
// --socket=datagram opens net.ipv4.ping_group_range inside the host, --socket=raw closes it;
// --ipv6 pings ::1 through the ICMPv6 handle instead of 127.0.0.1.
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
  bool ipv6 = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--socket=raw") == 0) kind = sk_Raw;
    if (std::strcmp(argv[i], "--ipv6") == 0) ipv6 = true;
  }
  QCoreApplication app(argc, argv);

  TEngineHost& engine = EngineHost();
  engine.Kind = kind;
  engine.Ipv6 = ipv6;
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
    const std::shared_ptr<TIcmpEngine> opened = IcmpHandleEngine(ipv6 ? Icmp6Handle : IcmpHandle);
    // Replies are read by this thread's loop, as in the program.
    ReadEchoRepliesOnThisThread();
    if (!opened)
      engine.SkipReason = "no IPv6 in the test host";
    else if (opened->Kind() != kind) {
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
