#pragma once

#include <string>
#include <vector>

// A test path for tests: a source namespace, Routers namespaces that forward, and a destination
// namespace in a chain (see README.md), made with testpath.sh. Root only; the name is unique per
// process and the namespaces go with the object.
class TTestPath {
public:
  // Throws std::runtime_error with the reason when the path cannot be made.
  explicit TTestPath(int routers, bool pingGroupOpen = true);
  ~TTestPath();
  TTestPath(const TTestPath&) = delete;
  TTestPath& operator=(const TTestPath&) = delete;

  // Why test paths cannot work in this process ("" when they may).
  static std::string Unavailable();

  const std::string& Name() const { return FName; }
  int Routers() const { return FRouters; }

  // The address node "r1".."rN" or "dst" answers the source from; Family 4 or 6.
  std::string Address(const std::string& node, int family) const;
  // Router K drops Percent % of what it forwards away from the source (0: nothing).
  void SetLoss(int router, int percent) const;
  // The test responder answers at the destination (testhost's elant-responder arguments), its
  // request log in RequestLog; StopResponder lets the kernel answer again.
  void StartResponder(const std::vector<std::string>& args) const;
  void StopResponder() const;
  std::vector<std::string> RequestLog() const;

  // Runs Command in node "src", "rK" or "dst"; its exit status (-1 when it did not exit).
  int Exec(const std::string& node, const std::vector<std::string>& command, std::string* output = nullptr) const;
  // Moves the calling thread into node's namespace: sockets it opens afterwards live there.
  void EnterOnThisThread(const std::string& node = "src") const;

private:
  std::string FName;
  int FRouters = 0;
};
