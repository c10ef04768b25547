#pragma once

#include "TestHost.h"
#include "echo/IcmpSocket.h"

#include <memory>
#include <string>

// The test host of one engine test run: made, entered and opened by the test main before any
// test runs (opening drops the process's capabilities). Reason is set when it could not be.
struct TEngineHost {
  std::unique_ptr<TTestHost> Host;
  TIcmpSocketKind Kind = sk_Datagram;
  bool Ipv6 = false;  // the tests ping ::1 through the ICMPv6 handle instead of 127.0.0.1
  const char* Target() const { return Ipv6 ? "::1" : "127.0.0.1"; }
  std::string SkipReason;
};

TEngineHost& EngineHost();

#define REQUIRE_IPV4(why)                                        \
  do {                                                           \
    if (EngineHost().Ipv6) GTEST_SKIP() << "IPv4 only: " << why; \
  } while (false)

#define REQUIRE_ENGINE_HOST()                                                      \
  do {                                                                             \
    if (!EngineHost().SkipReason.empty()) GTEST_SKIP() << EngineHost().SkipReason; \
  } while (false)
