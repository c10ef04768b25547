#include "Capabilities.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool ReadCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3])
{
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

uint64_t Join(uint32_t low, uint32_t high)
{
  return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

bool DropAllCapabilities()
{
  // Clearing the permitted set clears the ambient one with it; this call only makes that explicit
  // on kernels that know it, and its EINVAL on older ones changes nothing.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  return syscall(SYS_capset, &header, data) == 0;
}

uint64_t EffectiveCapabilities()
{
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (!ReadCapabilities(data)) return 0;
  return Join(data[0].effective, data[1].effective);
}

uint64_t HeldCapabilities()
{
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (!ReadCapabilities(data)) return ~uint64_t{0};
  return Join(data[0].effective | data[0].permitted | data[0].inheritable,
              data[1].effective | data[1].permitted | data[1].inheritable);
}

bool ForbidNewPrivilegesForRoot()
{
  if (getuid() != 0 && geteuid() != 0) return true;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}
