#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// One saved row of the board: a host as typed, with its packet size and interval.
struct TBoardRow {
  QString HostName;
  int32_t Size = 64;
  int32_t Interval = 1000;
  bool operator==(const TBoardRow&) const = default;
};

// The user's saved board rows in row order; none when nothing is saved. Rows without a host are
// left out; a missing size or interval reads as the default.
std::vector<TBoardRow> LoadBoardRows();
// Replaces the saved rows with these, in this order. Raises ERegistryException when the store
// cannot be written.
void SaveBoardRows(const std::vector<TBoardRow>& rows);
