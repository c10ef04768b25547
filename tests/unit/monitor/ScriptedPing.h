#pragma once

#include "echo/IcmpDll.h"
#include "echo/Ping.h"

#include <set>
#include <stdexcept>

// What the pingers that a test's monitor makes do: whether their Start succeeds and which of their
// sends throw. Counts the pingers made.
struct TPingScript {
  bool StartSucceeds = true;
  QString StartFailure;  // the reason a refused Start gives
  std::set<uint32_t> FailingSends;
  int Made = 0;
};

// A pinger without a network: it numbers and records each request as the echo pinger does, throws
// where the script says, and the test delivers the replies and time-outs.
class TScriptedPing : public TPing {
public:
  static constexpr const char* SendFailure = "Network is unreachable";

  explicit TScriptedPing(TPingScript& script) : FScript(script) { ++FScript.Made; }

  bool Start() override
  {
    if (!FScript.StartSucceeds || FActive) return false;
    SetActive(true);
    return true;
  }
  QString StartError() const override { return FScript.StartFailure; }
  void Stop() override { SetActive(false); }
  bool SendPing() override
  {
    AddPingData();
    // The number is taken whatever becomes of the request.
    const uint32_t number = FNextPingID++;
    if (FScript.FailingSends.count(number) > 0) throw std::runtime_error(SendFailure);
    return true;
  }
  void Reply(uint32_t id, int32_t rtt) { RecordReply(id, rtt); }
  void TimeOut(uint32_t id) { RecordFailure(id, IP_REQ_TIMED_OUT); }

private:
  TPingScript& FScript;
};
