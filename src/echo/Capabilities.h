#pragma once

#include <cstdint>

// Clears the process's effective, permitted, inheritable and ambient capability sets, so that
// nothing it does after opening its ICMP socket runs privileged. Returns false when the kernel
// refused (errno says why).
bool DropAllCapabilities();

// The effective capability set as a bit mask (bit N = capability N); 0 when it cannot be read.
uint64_t EffectiveCapabilities();

// Every capability the process still holds in its effective, permitted or inheritable set; all
// bits set when the sets cannot be read, so that an unknown state never counts as none.
uint64_t HeldCapabilities();

// Sets PR_SET_NO_NEW_PRIVS when the process runs as root, so that nothing it starts can gain
// privileges through set-user-ID programs or file capabilities. True when set or not needed.
bool ForbidNewPrivilegesForRoot();
