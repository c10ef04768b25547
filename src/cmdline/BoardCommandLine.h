#pragma once

#include "cmdline/CommandLine.h"
#include "settings/BoardRows.h"

#include <QStringList>
#include <optional>
#include <vector>

// What `elant --board` takes from its command line: the rows of this run (hosts given, with the
// size and interval switches applied to them all as the main window applies them to its host,
// and a row per profile with the profile's own size and interval), the auto-start delay and the
// window position. The same switches as the main window's, in the same grammar.
struct TBoardArguments {
  std::vector<TBoardRow> Rows;
  int32_t AutoStart = 0;
  std::optional<int32_t> Left, Top;
};

// Reads the arguments (without --board and --record, which the caller takes out first).
TBoardArguments ReadBoardArguments(const QStringList& arguments);

// Whether the arguments ask for the board; takes "--board" out of them.
bool TakeBoardOption(QStringList& arguments);
