#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Reading the test responder's log of the requests it saw: one line per request, with " key=value"
// fields (n: its number among all requests; to, k: the address it was sent to and its number
// there, under --for; action: what the responder did).

// The value of " key=" in a log line, up to the next blank; empty when absent.
inline std::string Field(const std::string& line, const std::string& key)
{
  const size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() + 2;
  return line.substr(begin, line.find(' ', begin) - begin);
}

// One request as the responder logged it.
struct THostRequest {
  uint64_t Arrival = 0;  // its number among all requests, in order of arrival
  bool Dropped = false;
};

// The requests the host logged for address, by their number there (the number the pinging
// monitor gave them: one monitor sends them in order, on one socket).
inline std::vector<THostRequest> HostRecord(const std::vector<std::string>& log, const std::string& address)
{
  std::vector<THostRequest> record;
  for (const std::string& line : log) {
    if (Field(line, "to") != address) continue;
    EXPECT_EQ(Field(line, "k"), std::to_string(record.size())) << line;
    record.push_back({std::stoull(Field(line, "n")), Field(line, "action") == "drop"});
  }
  return record;
}
