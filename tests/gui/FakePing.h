#pragma once

#include "echo/Ping.h"

#include <stdexcept>

// A pinger without a network: Start answers as told, SendPing only makes the record, and the test
// delivers replies.
class TFakePing : public TPing {
public:
  enum TStartResult { sr_Succeed, sr_Fail, sr_Throw };
  static inline TStartResult NextStart = sr_Succeed;
  static inline int Created = 0;
  // What the pinger says it pings; empty, as a pinger that has not looked its host up.
  static inline QString Address;

  TFakePing() { ++Created; }

  bool Start() override
  {
    if (NextStart == sr_Throw) throw std::runtime_error("Cannot convert host address");
    if (NextStart == sr_Fail || FActive) return false;
    SetActive(true);
    return true;
  }
  void Stop() override { SetActive(false); }
  bool SendPing() override
  {
    AddPingData();
    ++FNextPingID;
    return true;
  }
  QString AddressText() const override { return Address; }
  void Reply(uint32_t id, int32_t rtt) { RecordReply(id, rtt); }
  // The request ended without a reply (11010: timed out).
  void Fail(uint32_t id, int32_t status) { RecordFailure(id, status); }
};
