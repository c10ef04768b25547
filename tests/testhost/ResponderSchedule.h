#pragma once

#include <array>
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

// What the responder does with the requests to one of its addresses (--for ADDR=ITEM,...): they
// are numbered from 0 in order of arrival at that address and go through Cycle over and over,
// whatever the flags and the schedule say. An IPv4 reply comes from that address, as from a host
// of its own, unless its action names another.
struct TDestinationRule {
  int Family = 0;                     // AF_INET or AF_INET6
  std::array<uint8_t, 16> Address{};  // an IPv4 address in its first 4 bytes (network byte order)
  std::string Text;                   // the address as inet_ntop writes it
  std::vector<TResponderAction> Cycle;

  TResponderAction ActionFor(uint64_t request) const { return Cycle[request % Cycle.size()]; }
  // The IPv4 address, network byte order.
  uint32_t Address4() const;
};

// Requests are numbered from 0 in order of arrival. Request N gets Schedule[N] while the schedule
// lasts, then Default; a request to an address of Destinations follows that rule instead (it still
// takes its number N).
struct TResponderOptions {
  TResponderAction Default;
  std::vector<TResponderAction> Schedule;
  std::string LogPath;
  bool Realtime = false;  // run under SCHED_FIFO (root), for exact delays on a busy machine
  // After every request, this many host-unreachable reports about it that quote another
  // destination (127.0.0.9), 100 us apart: reports a pinger must not take for its own.
  int ForeignErrors = 0;
  std::vector<TDestinationRule> Destinations;

  TResponderAction ActionFor(uint64_t request) const;
  std::vector<TResponderAction> AllActions() const;
  // The index of the rule for Address (4 bytes for AF_INET, 16 for AF_INET6) in Destinations, -1
  // when none.
  int RuleFor(int family, const uint8_t* address) const;
  bool HasRuleOf(int family) const;
};

// Parses the command line (see ResponderUsage); false with Error set on a bad argument.
bool ParseResponderOptions(int argc, char** argv, TResponderOptions& options, std::string& error);

// Parses "ADDR=ITEM,..." (an IPv4 or IPv6 address, then schedule items such as "30x2" and "drop").
bool ParseDestinationRule(const std::string& text, TDestinationRule& rule);

// Parses one schedule item such as "20", "2.5:dup", "drop" or "20:from=127.0.0.2" (no count).
bool ParseResponderAction(const std::string& text, TResponderAction& action);

const char* ResponderUsage();
