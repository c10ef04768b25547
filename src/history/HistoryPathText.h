#pragma once

#include "path/PathBooks.h"

#include <QString>
#include <QStringList>

// A path's hop table as text: the columns a path view shows (hop, addresses with their shares,
// sent, lost %, last, average, best, worst, standard deviation, jitter, rate-limited).

// The addresses of a hop: "10.0.0.1" alone, or each with its share when several answered
// ("10.0.0.1 (75%), 10.0.0.2 (25%)"); empty when none did.
QString HopAddressesText(const THopBooks& hop);

// key=value lines: rounds, hops, reached, path_lost_percent, then one line per hop of
// space-separated key=value pairs (times in ms to the µs; addresses comma-separated, each with
// @share% when several answered).
QStringList PathKeyValueLines(const TPathBooks& books);

// The hop table's column titles, and one hop's cells under them (times to 0.1 ms below 10 ms; a
// hop that never answered shows "???").
QStringList HopColumnTitles();
QStringList HopCells(const TPathBooks& books, int hop);

// A table with a heading line and one line per hop, columns padded to line up.
QStringList PathTableLines(const TPathBooks& books);
