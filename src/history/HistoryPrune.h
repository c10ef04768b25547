#pragma once

#include <cstdint>

class THistoryDb;

// Deletes, in one transaction, every request sent before cutoffMs (Unix ms) and the runs left
// without requests. INT64_MAX deletes everything. Returns the number of requests deleted.
int64_t PruneHistory(THistoryDb& db, int64_t cutoffMs);
