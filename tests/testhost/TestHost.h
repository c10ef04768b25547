#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// An ICMP test host for tests: a network namespace of its own (lo up, the kernel's echo replies
// off, net.ipv4.ping_group_range open or closed) with elant-responder answering inside. Built on
// testhost.sh. Root only; the name is unique per process and the namespace goes with the object.
class TTestHost {
public:
  // Throws std::runtime_error with the reason when the host cannot be made (no root, no ip, ...).
  explicit TTestHost(bool pingGroupOpen = true);
  ~TTestHost();
  TTestHost(const TTestHost&) = delete;
  TTestHost& operator=(const TTestHost&) = delete;

  // Why test hosts cannot work in this process ("" when they may): checked before trying.
  static std::string Unavailable();

  const std::string& Name() const { return FName; }

  // (Re)starts the responder with the given arguments (see README.md) and waits until it listens.
  // Its log of requests starts empty.
  void StartResponder(const std::vector<std::string>& args);
  void StopResponder();
  // The responder's log, one line per request: "request n=N id=I seq=S len=L zero=Z action=A
  // rx_ns=T" (T: the kernel's receive stamp of the request, CLOCK_REALTIME ns, 0 when absent),
  // followed by " to=ADDR k=K" for a request to an address of --for, and " sum=C" (its ICMP
  // checksum).
  std::vector<std::string> RequestLog() const;
  // How long the responder really held each request it answered, in µs, by request number (from
  // 0 in order of arrival).
  std::map<uint64_t, int64_t> HeldMicroseconds() const;

  // Runs Command inside the namespace and returns its exit status (-1 when it did not exit).
  int Exec(const std::vector<std::string>& command) const;

  // Moves the calling thread into the namespace; sockets it opens afterwards live there. Needs
  // CAP_SYS_ADMIN, so call it before anything drops capabilities.
  void EnterOnThisThread() const;

private:
  std::string FName;
  std::string FLogPath;
};

// Runs Args (no shell); returns the exit status (-1 when it did not exit) and, when Output is
// given, what it wrote to stdout and stderr.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);
