#include "IcmpDllPing.h"

#include "Capabilities.h"
#include "HostLookup.h"
#include "IcmpEngine.h"
#include "support/Logging.h"

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

std::atomic<TIcmpHandle> IcmpHandle{0};
bool IcmpAvailable = false;
std::atomic<TIcmpHandle> Icmp6Handle{0};
bool Icmp6Available = false;

namespace {

std::string ProgramPath()
{
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "elant";
  return std::string(path, static_cast<size_t>(length));
}

std::string StartupFailureCause(const TIcmpSocketOpenResult& opened)
{
  std::string refusals = std::string("datagram socket: ") + std::strerror(opened.DatagramErrno);
  if (opened.DatagramErrno == 0) refusals = "datagram socket: opened";
  if (opened.RawErrno != 0) refusals += std::string("; raw socket: ") + std::strerror(opened.RawErrno);
  if (!opened.SetupFailure.empty()) refusals += "; setting it up failed: " + opened.SetupFailure;
  return "Cannot open an ICMP socket (" + refusals + "): either let group " + std::to_string(getgid()) +
         " send unprivileged pings by widening net.ipv4.ping_group_range (for example `sysctl -w "
         "net.ipv4.ping_group_range=\"0 2147483647\"`), or give the program the raw-socket capability with `setcap "
         "cap_net_raw+ep " +
         ProgramPath() + "`.";
}

}  // namespace

void IcmpStartup()
{
  WriteLog(QStringLiteral("Connecting to ICMP.DLL"), log_Debug, false);
  TIcmpSocketOpenResult opened;
  IcmpHandle = IcmpCreateFile(&opened);
  IcmpAvailable = IcmpHandle != INVALID_HANDLE_VALUE;
  // Opened now, while the process may still hold the raw-socket capability.
  Icmp6Handle = Icmp6CreateFile();
  Icmp6Available = Icmp6Handle != INVALID_HANDLE_VALUE;
  // Whatever happened, nothing after this point needs privileges.
  if (!DropAllCapabilities()) {
    const std::string refusal = std::string("the kernel refused to drop the process's capabilities (capset: ") +
                                std::strerror(errno) + ")";
    if (HeldCapabilities() != 0)
      throw EIcmpStartupError("Cannot drop privileges.", "Ending: " + refusal + " and some are still held.");
    std::fprintf(stderr, "Going on: %s, but none is held.\n", refusal.c_str());
  }
  if (!IcmpAvailable) throw EIcmpStartupError("Function call IcmpCreateFile failed.", StartupFailureCause(opened));
}

void IcmpShutdown()
{
  // The two blanks are the program's established text, not a typo.
  WriteLog(QStringLiteral("Disconnecting  from ICMP.DLL"), log_Debug, false);
  IcmpCloseHandle(IcmpHandle);
  IcmpAvailable = false;
  IcmpCloseHandle(Icmp6Handle);
  Icmp6Available = false;
}

void ReadEchoRepliesOnThisThread()
{
  for (const TIcmpHandle handle : {IcmpHandle.load(), Icmp6Handle.load()})
    if (const std::shared_ptr<TIcmpEngine> engine = IcmpHandleEngine(handle)) engine->ReadOnThisThread();
}

bool StartEchoEngine(std::string* cause)
{
  try {
    IcmpStartup();
    return true;
  } catch (const EIcmpStartupError& error) {
    std::fprintf(stderr, "%s\n", error.Cause.c_str());
    if (cause) *cause = error.Cause;
    IcmpShutdown();
    return false;
  }
}

TIcmpDllPing::TIcmpDllPing()
    : FProber([this](const TProbeCompletion& completion) { Complete(completion); },
              [this](uint64_t request, int64_t sentUtcUs, int32_t status) { Sent(request, sentUtcUs, status); })
{
}

TIcmpDllPing::~TIcmpDllPing() = default;

bool TIcmpDllPing::Start()
{
  if (FActive) return false;
  FLastError.clear();
  const QByteArray name = HostName.toLocal8Bit();
  // Stored even when it is INADDR_NONE, as the address of a host that has no IPv4 one.
  FAddress = inet_addr(name.constData());
  FFamily = AF_INET;
  if (FAddress == INADDR_NONE) {
    uint32_t address = 0;
    if (GetHostByName(name, address))
      FAddress = address;
    else if (LookUpIPv6(name, FAddress6))
      FFamily = AF_INET6;
    else
      FLastError = QStringLiteral("Cannot convert host address");
  }
  if (FLastError.isEmpty() && FFamily == AF_INET6 && !Icmp6Available)
    FLastError = QStringLiteral("IPv6 is not available here.");
  if (!FLastError.isEmpty() || !IcmpAvailable) return false;
  SetActive(true);
  return true;
}

QString TIcmpDllPing::AddressText() const
{
  char text[INET6_ADDRSTRLEN] = {};
  if (FFamily == AF_INET6) {
    inet_ntop(AF_INET6, &FAddress6.sin6_addr, text, sizeof text);
  } else {
    // INADDR_NONE is what an unresolved host keeps, not an address to show.
    if (FAddress == 0 || FAddress == INADDR_NONE) return {};
    inet_ntop(AF_INET, &FAddress, text, sizeof text);
  }
  return QString::fromLatin1(text);
}

void TIcmpDllPing::Stop()
{
  SetActive(false);
}

TProbeRequest TIcmpDllPing::Request(uint32_t number) const
{
  TProbeRequest request;
  request.Request = number;
  // The data size is PingSize - 8 in 16 bits; never more than the data area.
  const auto size16 = static_cast<uint16_t>(static_cast<uint16_t>(FPingSize) - 8);
  request.DataSize = static_cast<uint16_t>(std::min<size_t>(size16, DataAreaSize));
  request.TimeoutMs = EchoTimeout;
  if (FFamily == AF_INET6) {
    request.Destination = TProbeAddress::FromV6(FAddress6.sin6_addr);
    request.ScopeId = FAddress6.sin6_scope_id;
  } else {
    request.Destination = TProbeAddress::FromV4(FAddress);
  }
  return request;
}

bool TIcmpDllPing::SendsOffMainThread() const
{
  return QCoreApplication::instance() != nullptr;
}

void TIcmpDllPing::SendPingOffMainThread()
{
  // The number is taken here, whatever becomes of the request; the main thread makes its record
  // when it hears of it.
  FProber.SendOffMainThread(Request(FNextPingID.fetch_add(1, std::memory_order_relaxed)));
}

void TIcmpDllPing::Sent(uint64_t request, int64_t sentUtcUs, int32_t status)
{
  const QString failure = status == IP_SUCCESS
                              ? QString()
                              : QStringLiteral("The echo request could not be sent (status %1).").arg(status);
  // UTC days since 1899-12-30, as every record's time.
  constexpr double UnixEpochDays = 25569.0;
  constexpr double UsPerDay = 86400.0 * 1e6;
  RecordSent(static_cast<uint32_t>(request), UnixEpochDays + static_cast<double>(sentUtcUs) / UsPerDay, failure);
}

bool TIcmpDllPing::SendPing()
{
  AddPingData();
  // The number is taken whatever becomes of the request, so the next one never reuses it.
  const TProbeRequest request = Request(FNextPingID.fetch_add(1, std::memory_order_relaxed));
  int32_t status = IP_SUCCESS;
  if (FProber.Send(request, &status)) {
    FSendError.clear();
    return true;
  }
  FSendError = QStringLiteral("The echo request could not be sent (status %1).").arg(status);
  return true;
}

void TIcmpDllPing::Complete(const TProbeCompletion& completion)
{
  // A request that never left was reported by SendPing; one that the closing engine abandoned has
  // nobody left to tell. A reply, a time-out and an ICMP error report are recorded.
  if (completion.Fate == pf_NotSent || completion.Fate == pf_Abandoned) return;
  RecordSettled(completion);
}
