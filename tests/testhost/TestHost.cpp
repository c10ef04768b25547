/*
 * Builds, uses and tears down one network namespace per TTestHost by running a shell script, and
 * supplies RunProgram, which every script call goes through. Steps that must succeed go through
 * RunScript, which turns a non-zero status into an exception carrying the script's output; cleanup
 * steps call RunProgram directly and ignore the result. The object's name ties the script's
 * subcommands to one namespace. The log path is shared too: StartResponder empties that file and
 * hands it to the responder, and RequestLog and HeldMicroseconds parse it afresh on each call.
 */
#include "TestHost.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::string StateRoot = "/run/elant-testhost/";

std::vector<std::string> ScriptCommand(std::vector<std::string> args)
{
  args.insert(args.begin(), ELANT_TESTHOST_SCRIPT);
  return args;
}

void RunScript(const std::vector<std::string>& args)
{
  std::string output;
  if (RunProgram(ScriptCommand(args), &output) != 0)
    throw std::runtime_error("testhost.sh " + args.front() + " failed: " + output);
}

}  // namespace

int RunProgram(const std::vector<std::string>& args, std::string* output)
{
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output) {
    // O_CLOEXEC closes both pipe ends in the child at exec. The dup2 copies on 1 and 2 do not
    // inherit the flag, so stdout and stderr stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The script finds the responder through ELANT_RESPONDER.
  std::vector<std::string> environment = {"ELANT_RESPONDER=" ELANT_RESPONDER_PATH};
  // An inherited ELANT_RESPONDER (16 characters with its "=") is skipped, so the entry above is
  // the only one the child sees.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ELANT_RESPONDER=", 16) != 0) environment.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, as growing it could move the strings.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (output) {
    // While the parent holds a write end, read never reports end of file, so this must come before
    // the loop.
    close(pipeFds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t n;
      // Draining comes before waitpid, because a child with more output than the pipe holds would
      // block and never exit. The loop ends when the last holder of the write end closes it.
      while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output->append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
  }
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  // Death by a signal also gives -1, so callers that compare with 0 treat it as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TTestHost::Unavailable()
{
  if (geteuid() != 0) return "ICMP test hosts need root to create network namespaces";
  if (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0 && access("/usr/bin/ip", X_OK) != 0)
    return "ICMP test hosts need the ip command (iproute2)";
  if (access(ELANT_RESPONDER_PATH, X_OK) != 0) return "elant-responder is not built";
  return {};
}

TTestHost::TTestHost(bool pingGroupOpen)
{
  // The counter separates hosts within a process and the pid separates processes: pid 4321 makes
  // elant-t4321-0, then elant-t4321-1.
  static std::atomic<int> counter{0};
  FName = "elant-t" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  FLogPath = StateRoot + FName + "/requests.log";
  if (const std::string reason = Unavailable(); !reason.empty()) throw std::runtime_error(reason);
  RunProgram(ScriptCommand({"gc"}));
  try {
    RunScript({"create", FName, "--ping-group", pingGroupOpen ? "open" : "closed"});
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so whatever "create" left
    // half made is removed here.
    RunProgram(ScriptCommand({"destroy", FName}));
    throw;
  }
}

TTestHost::~TTestHost()
{
  RunProgram(ScriptCommand({"destroy", FName}));
}

void TTestHost::StartResponder(const std::vector<std::string>& args)
{
  // Stopping comes before the truncation, so that an earlier responder does not add lines to the
  // emptied log. The result is ignored, since there may be none to stop.
  StopResponder();
  std::ofstream(FLogPath, std::ios::trunc).flush();
  std::vector<std::string> command = {"responder", FName,   "--log", StateRoot + FName + "/responder.err",
                                      "--",        "--log", FLogPath};
  command.insert(command.end(), args.begin(), args.end());
  RunScript(command);
}

void TTestHost::StopResponder()
{
  RunProgram(ScriptCommand({"stop-responder", FName}));
}

std::vector<std::string> TTestHost::RequestLog() const
{
  std::vector<std::string> lines;
  std::ifstream file(FLogPath);
  std::string line;
  while (std::getline(file, line))
    if (line.rfind("request ", 0) == 0) lines.push_back(line);
  return lines;
}

std::map<uint64_t, int64_t> TTestHost::HeldMicroseconds() const
{
  std::map<uint64_t, int64_t> held;
  std::ifstream file(FLogPath);
  std::string line;
  while (std::getline(file, line)) {
    // For "reply n=3 held_us=20110", the number after the 8-character prefix is the key and the
    // one after the 9-character marker the value: held[3] = 20110. A later line with the same
    // number replaces the earlier value.
    const size_t at = line.find(" held_us=");
    if (line.rfind("reply n=", 0) == 0 && at != std::string::npos)
      held[std::stoull(line.substr(8))] = std::stoll(line.substr(at + 9));
  }
  return held;
}

int TTestHost::Exec(const std::vector<std::string>& command) const
{
  std::vector<std::string> args = {"exec", FName};
  args.insert(args.end(), command.begin(), command.end());
  return RunProgram(ScriptCommand(args));
}

void TTestHost::EnterOnThisThread() const
{
  const int fd = open(("/run/netns/" + FName).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the namespace " + FName + ": " + std::strerror(errno));
  const int result = setns(fd, CLONE_NEWNET);
  // close may change errno, so the setns error is saved first for the message.
  const int error = errno;
  close(fd);
  if (result != 0) throw std::runtime_error("cannot enter the namespace " + FName + ": " + std::strerror(error));
}
