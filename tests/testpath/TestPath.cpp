/*
 * Drives a shell script that makes a chain of namespaces for each TTestPath, reusing RunProgram
 * and the availability check of the test host. Every operation passes the path's unique name,
 * followed by a node name where one is needed. The constructor checks the requirements before it
 * runs any script. Setup, address, loss and responder start throw on failure, while Exec hands the
 * status back to the caller. StartResponder and RequestLog each build the same log path from the
 * name, so the two must stay in step.
 */
#include "TestPath.h"

#include "TestHost.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <stdexcept>
#include <unistd.h>

namespace {

const std::string StateRoot = "/run/elant-testpath/";

std::vector<std::string> ScriptCommand(std::vector<std::string> args)
{
  args.insert(args.begin(), ELANT_TESTPATH_SCRIPT);
  return args;
}

// Returns the output as well, because Address takes its answer from what the script prints.
std::string RunScript(const std::vector<std::string>& args)
{
  std::string output;
  if (RunProgram(ScriptCommand(args), &output) != 0)
    throw std::runtime_error("testpath.sh " + args.front() + " failed: " + output);
  return output;
}

}  // namespace

std::string TTestPath::Unavailable()
{
  const std::string reason = TTestHost::Unavailable();
  if (!reason.empty()) return "test paths: " + reason;
  return {};
}

TTestPath::TTestPath(int routers, bool pingGroupOpen) : FRouters(routers)
{
  static std::atomic<int> counter{0};
  FName = "elant-p" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  if (const std::string reason = Unavailable(); !reason.empty()) throw std::runtime_error(reason);
  RunProgram(ScriptCommand({"gc"}));
  RunScript({"create", FName, "--routers", std::to_string(routers), "--ping-group", pingGroupOpen ? "open" : "closed"});
}

TTestPath::~TTestPath()
{
  RunProgram(ScriptCommand({"destroy", FName}));
}

std::string TTestPath::Address(const std::string& node, int family) const
{
  // The script's answer ends up in addresses and arguments, so trailing newlines and spaces are
  // cut; output of nothing else gives an empty string.
  std::string address = RunScript({"addr", FName, node, std::to_string(family)});
  while (!address.empty() && (address.back() == '\n' || address.back() == ' ')) address.pop_back();
  return address;
}

void TTestPath::SetLoss(int router, int percent) const
{
  // Routers are numbered from 1 in node names, so SetLoss(2, 30) runs "loss NAME r2 30".
  RunScript({"loss", FName, "r" + std::to_string(router), std::to_string(percent)});
}

void TTestPath::StartResponder(const std::vector<std::string>& args) const
{
  const std::string log = StateRoot + FName + "/requests.log";
  // Opening with trunc creates the file or empties it, so RequestLog does not return lines from an
  // earlier run.
  std::ofstream(log, std::ios::trunc).flush();
  std::vector<std::string> command = {"responder", FName,   "--log", StateRoot + FName + "/responder.err",
                                      "--",        "--log", log};
  command.insert(command.end(), args.begin(), args.end());
  RunScript(command);
}

void TTestPath::StopResponder() const
{
  RunProgram(ScriptCommand({"stop-responder", FName}));
}

std::vector<std::string> TTestPath::RequestLog() const
{
  std::vector<std::string> lines;
  std::ifstream file(StateRoot + FName + "/requests.log");
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("request ", 0) == 0) lines.push_back(line);
  return lines;
}

int TTestPath::Exec(const std::string& node, const std::vector<std::string>& command, std::string* output) const
{
  // The node goes between the name and the command: Exec("r1", {"ip", "route"}) becomes "exec NAME
  // r1 ip route".
  std::vector<std::string> args = {"exec", FName, node};
  args.insert(args.end(), command.begin(), command.end());
  return RunProgram(ScriptCommand(args), output);
}

void TTestPath::EnterOnThisThread(const std::string& node) const
{
  // Each node has its own namespace, named after the path and the node, such as elant-p4321-0-src.
  const std::string ns = FName + "-" + node;
  const int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the namespace " + ns + ": " + std::strerror(errno));
  const int result = setns(fd, CLONE_NEWNET);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  if (result != 0) throw std::runtime_error("cannot enter the namespace " + ns + ": " + std::strerror(error));
}
