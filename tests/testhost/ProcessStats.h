#pragma once

#include <algorithm>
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

// How often the threads named Name (their comm) have been switched out, voluntarily or not; -1 when
// no thread has that name.
inline long ThreadSwitches(const std::string& name)
{
  long switches = -1;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string task = std::string("/proc/self/task/") + entry->d_name;
      std::string comm;
      std::getline(std::ifstream(task + "/comm"), comm);
      if (comm != name) continue;
      std::ifstream status(task + "/status");
      std::string line;
      switches = std::max(switches, 0L);
      while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos) switches += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(dir);
  }
  return switches;
}
