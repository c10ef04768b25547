#pragma once

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>

// Figures of this process from /proc, for benchmarks and for tests that bound them.

// A field of /proc/self/status in kB, e.g. StatusFieldKb("VmRSS:"); -1 when absent.
inline long StatusFieldKb(const char* name)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
  return -1;
}

// The threads this process has now.
inline int ThreadCount()
{
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return n;
}
