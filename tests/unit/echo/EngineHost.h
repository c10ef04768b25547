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
  std::string SkipReason;
};

TEngineHost& EngineHost();

#define REQUIRE_ENGINE_HOST()                                                          \
  do {                                                                                 \
    if (!EngineHost().SkipReason.empty()) GTEST_SKIP() << EngineHost().SkipReason;     \
  } while (false)
