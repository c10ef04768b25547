#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the responder does with one echo request.
struct TResponderAction {
  bool Drop = false;
  int64_t DelayNs = 0;
  bool Duplicate = false;    // send the reply twice
  bool BadChecksum = false;  // reply with a checksum that does not add up
  bool BadIdent = false;     // reply with another identifier
  uint32_t From = 0;         // reply from this source address (network byte order); 0: the pinged one
  bool Unreachable = false;  // answer with a host-unreachable report about the request instead

  std::string Describe() const;
};

// Requests are numbered from 0 in order of arrival. Request N gets Schedule[N] while the schedule
// lasts, then Default.
struct TResponderOptions {
  TResponderAction Default;
  std::vector<TResponderAction> Schedule;
  std::string LogPath;
  bool Realtime = false;  // run under SCHED_FIFO (root), for exact delays on a busy machine
  // After every request, this many host-unreachable reports about it that quote another
  // destination (127.0.0.9), 100 us apart: reports a pinger must not take for its own.
  int ForeignErrors = 0;

  TResponderAction ActionFor(uint64_t request) const;
  std::vector<TResponderAction> AllActions() const;
};

// Parses the command line (see ResponderUsage); false with Error set on a bad argument.
bool ParseResponderOptions(int argc, char** argv, TResponderOptions& options, std::string& error);

// Parses one schedule item such as "20", "2.5:dup", "drop" or "20:from=127.0.0.2" (no count).
bool ParseResponderAction(const std::string& text, TResponderAction& action);

const char* ResponderUsage();
