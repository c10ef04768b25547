#pragma once

#include "settings/BoardRows.h"

#include <QString>
#include <cstdint>
#include <vector>

// One host to watch without a window, with its packet size (bytes) and interval (ms).
struct THostSpec {
  QString Host;
  uint16_t Size = 64;
  uint32_t Interval = 1000;
  bool operator==(const THostSpec&) const = default;
};

// Rows as hosts to watch: each host once (the first naming counts; names compared without regard
// to case), rows without a host left out, size and interval read as the window's Start reads
// its boxes.
std::vector<THostSpec> HostsOf(const std::vector<TBoardRow>& rows);

// The board's saved rows as hosts to watch.
std::vector<THostSpec> BoardHosts();
