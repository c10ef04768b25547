#include "LinkRights.h"

#include <QDesktopServices>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

QString LinkOpenerProgram = QStringLiteral("xdg-open");

namespace {

// A user or group id as the environment gives it: decimal digits only, in range.
bool ParseId(const char* text, uint32_t& id)
{
  if (text == nullptr || *text == '\0') return false;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value >= 0xFFFFFFFFu) return false;  // (uid_t)-1 means "no user"
  }
  id = static_cast<uint32_t>(value);
  return true;
}

bool PrimaryGroup(uid_t uid, gid_t& gid)
{
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return false;
  gid = entry.pw_gid;
  return true;
}

TLinkPlan AsUser(uid_t uid, const char* gidText, const char* variable)
{
  TLinkPlan plan;
  gid_t gid = 0;
  uint32_t parsed = 0;
  if (ParseId(gidText, parsed))
    gid = parsed;
  else if (!PrimaryGroup(uid, gid)) {
    plan.Way = lw_Refused;
    plan.Reason = QStringLiteral("user %1 of %2 has no group").arg(uid).arg(QLatin1String(variable));
    return plan;
  }
  plan.Way = lw_AsUser;
  plan.Uid = uid;
  plan.Gid = gid;
  return plan;
}

std::string Utf8(const QString& text)
{
  return text.toStdString();
}

// The opener's whole environment: the display and language of this session, a fixed PATH, and
// the user's own home, name, runtime folder and session bus.
std::vector<std::string> OpenerEnvironment(uid_t uid)
{
  std::vector<std::string> environment;
  for (const char* keep : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE", "LC_ALL",
                           "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_DATA_DIRS"}) {
    if (const char* value = std::getenv(keep)) environment.push_back(std::string(keep) + '=' + value);
  }
  environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    environment.push_back(std::string("HOME=") + entry.pw_dir);
    environment.push_back(std::string("USER=") + entry.pw_name);
    environment.push_back(std::string("LOGNAME=") + entry.pw_name);
  }
  const std::string runtime = "/run/user/" + std::to_string(uid);
  struct stat st {};
  if (stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  }
  return environment;
}

// Runs in the child of fork, so async-signal-safe calls only: starts the opener, which takes the
// rights of the user for good and runs the program; when it cannot, it writes to reportFd which
// step failed and errno.
[[noreturn]] void StartOpener(char* const argv[], char* const envp[], uid_t uid, gid_t gid, int reportFd)
{
  // The intermediate process ends at once, so the opener is nobody's child to wait for.
  const pid_t opener = fork();
  if (opener != 0) _exit(opener < 0 ? 1 : 0);
  setsid();
  int failure[2] = {0, 0};  // step (1: rights, 2: start), errno
  if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
    failure[0] = 1;
    failure[1] = errno;
  } else if (uid != 0 && setuid(0) == 0) {  // the rights must be gone for good
    failure[0] = 1;
    failure[1] = EPERM;
  } else {
    // Nothing the program holds open (its ICMP socket among them) reaches the opener.
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    execve(argv[0], argv, envp);
    failure[0] = 2;
    failure[1] = errno;
  }
  if (write(reportFd, failure, sizeof failure) < 0) {
  }
  _exit(127);
}

// Waits for the child that StartOpener ran in and reads the opener's report from reportFd (which
// it closes; the program started when nothing came). False, with the reason in error, when the
// opener did not start.
bool AwaitOpenerStart(pid_t child, int reportFd, const QString& program, uid_t uid, QString& error)
{
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int failure[2] = {0, 0};
  ssize_t got;
  do {
    got = read(reportFd, failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close(reportFd);
  if (got == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;  // the opener runs
  if (got == static_cast<ssize_t>(sizeof failure)) {
    const QString cause = QString::fromLocal8Bit(std::strerror(failure[1]));
    error = failure[0] == 1 ? QStringLiteral("cannot take the rights of user %1 (%2)").arg(uid).arg(cause)
                            : QStringLiteral("cannot start %1 (%2)").arg(program, cause);
  } else {
    error = QStringLiteral("cannot start a process");
  }
  return false;
}

}  // namespace

TLinkPlan PlanLinkOpening(uid_t realUid, uid_t effectiveUid, const char* sudoUid, const char* sudoGid,
                          const char* pkexecUid)
{
  if (realUid != 0 && effectiveUid != 0) return {};
  if (realUid != 0) return AsUser(realUid, nullptr, "the real user");  // set-user-ID root
  for (const auto& [variable, value, gid] : {std::tuple{"SUDO_UID", sudoUid, sudoGid},
                                             std::tuple{"PKEXEC_UID", pkexecUid, static_cast<const char*>(nullptr)}}) {
    if (value == nullptr) continue;
    uint32_t uid = 0;
    if (!ParseId(value, uid)) {
      TLinkPlan plan;
      plan.Way = lw_Refused;
      plan.Reason = QStringLiteral("%1 does not hold a user id").arg(QLatin1String(variable));
      return plan;
    }
    if (uid == 0) return {};  // root asked root
    return AsUser(uid, gid, variable);
  }
  return {};  // root's own session
}

bool OpenLinkWithUserRights(const QString& address, QString& error)
{
  const TLinkPlan plan = PlanLinkOpening(getuid(), geteuid(), std::getenv("SUDO_UID"), std::getenv("SUDO_GID"),
                                         std::getenv("PKEXEC_UID"));
  switch (plan.Way) {
    case lw_Direct:
      QDesktopServices::openUrl(QUrl(address));  // a link that cannot be opened fails silently
      return true;
    case lw_AsUser: {
      const QString program = QStandardPaths::findExecutable(LinkOpenerProgram);
      if (program.isEmpty()) {
        error = QStringLiteral("%1 is not installed").arg(LinkOpenerProgram);
        return false;
      }
      return RunAsUser(program, address, plan.Uid, plan.Gid, error);
    }
    case lw_Refused: error = plan.Reason; return false;
  }
  return false;
}

bool RunAsUser(const QString& program, const QString& address, uid_t uid, gid_t gid, QString& error)
{
  // Everything the new process needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> environment = OpenerEnvironment(uid);
  std::vector<char*> envp;
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string path = QFile::encodeName(program).toStdString();
  std::string argument = Utf8(address);
  char* argv[] = {path.data(), argument.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) StartOpener(argv, envp.data(), uid, gid, report[1]);
  close(report[1]);
  return AwaitOpenerStart(child, report[0], program, uid, error);
}
