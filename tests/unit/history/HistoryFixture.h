#pragma once

#include "history/HistoryDb.h"
#include "history/HistoryQuery.h"
#include "history/HistoryWriter.h"
#include "settings/SqlStatement.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A history file in a folder of its own, removed after the test.
class THistoryFixture : public testing::Test {
protected:
  QString DbPath() const { return FDir.filePath(QStringLiteral("history.db")); }

  int64_t Count(const char* sql)
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    TSqlStatement query(db.Handle(), sql);
    return query.Step() ? query.Int(0) : -1;
  }
  int64_t RequestCount() { return Count("SELECT count(*) FROM requests"); }

  // Writes the rows of one run (started at startMs) through a writer of its own, which keeps a
  // century, so that its pruning at start leaves the rows of earlier calls alone.
  void WriteRun(const QString& host, int64_t startMs, const std::vector<std::pair<int64_t, int32_t>>& sentAndRtt,
                uint32_t intervalMs = 1000)
  {
    THistoryWriter writer(DbPath(), 36500);
    writer.Start();
    const uint64_t key = writer.NewRunKey();
    writer.AddRun({key, host, QStringLiteral("127.0.0.1"), 64, intervalMs, startMs});
    uint32_t number = 0;
    for (const auto& [sent, rtt] : sentAndRtt) writer.Add({key, number++, sent, rtt});
    writer.Flush();
    ASSERT_FALSE(writer.Failed());
  }

  THistoryRange Range(const QString& host, int64_t since = INT64_MIN, int64_t until = INT64_MAX)
  {
    THistoryDb db(DbPath(), THistoryDb::om_Existing);
    return LoadRange(db, host, since, until);
  }

  QTemporaryDir FDir;
};
