#include "RegistryFixture.h"

#include "settings/MyReg.h"
#include "settings/MyRegistry.h"
#include "settings/RegApi.h"
#include "settings/SqlStatement.h"
#include "support/Logging.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <memory>

namespace {

const QString ElantKey = QStringLiteral("Software\\Hollin\\Elant");

// A store folder of the test's own, with the log switched on and empty.
class StoreError : public TRegistryFixture {
protected:
  void SetUp() override
  {
    TRegistryFixture::SetUp();
    LoggingStartup();
    LogEnabled = true;
  }
  void TearDown() override
  {
    LogEnabled = false;
    LoggingShutdown();
    TRegistryFixture::TearDown();
  }

  // Whether some log line ends with the text.
  static bool Logged(const QString& text)
  {
    for (const QString& line : DefaultLogger->LogText)
      if (line.endsWith(text)) return true;
    return false;
  }

  using TConnection = std::unique_ptr<sqlite3, TSqliteCloser>;

  TConnection Connect(const QString& path) const
  {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK);
    return TConnection(db);
  }

  static void Exec(sqlite3* db, const char* sql)
  {
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
};

struct TSqliteFailure {
  const char* Name;
  const char* OtherSql;  // run first on a second connection to the same file, which stays open
  const char* OwnSql;    // then on the failing connection
  const char* FailingSql;
  LONG Code;
  const char* Text;  // the whole text of the error: the code's text with SQLite's message beside
};

class StoreErrorOfSqlite : public StoreError, public testing::WithParamInterface<TSqliteFailure> {};

// A failed SQLite call says what SQLite said, beside the text of the result code the callers
// rely on, both in the error and in the log.
TEST_P(StoreErrorOfSqlite, CarriesSqlitesOwnMessage)
{
  const TSqliteFailure& c = GetParam();
  const QString path = Dir() + "/raw.db";
  const TConnection other = Connect(path);
  const TConnection own = Connect(path);
  Exec(other.get(), "CREATE TABLE t(x)");
  if (c.OtherSql) Exec(other.get(), c.OtherSql);
  if (c.OwnSql) Exec(own.get(), c.OwnSql);
  sqlite3_busy_timeout(own.get(), 10);
  try {
    TSqlStatement(own.get(), c.FailingSql).Run();
    ADD_FAILURE() << "the statement must fail";
  } catch (const ERegStoreError& e) {
    EXPECT_EQ(e.Code(), c.Code);
    EXPECT_STREQ(e.what(), c.Text);
    EXPECT_TRUE(Logged(QStringLiteral("Settings store: ") + c.Text)) << DefaultLogger->GetLogText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreErrorOfSqlite,
    testing::Values(
        TSqliteFailure{"LockedByAnotherConnection", "BEGIN EXCLUSIVE", nullptr, "INSERT INTO t VALUES(1)", ERROR_BUSY,
                       "The requested resource is in use. (SQLite: database is locked)"},
        TSqliteFailure{"ReadOnlyConnection", nullptr, "PRAGMA query_only=1", "INSERT INTO t VALUES(1)",
                       ERROR_ACCESS_DENIED, "Access is denied. (SQLite: attempt to write a readonly database)"},
        // The connection's own message, which names what went wrong, not just the code's general text.
        TSqliteFailure{"TriggerRefuses",
                       "CREATE TRIGGER frozen BEFORE INSERT ON t BEGIN SELECT RAISE(ABORT, 't is frozen'); END",
                       nullptr, "INSERT INTO t VALUES(1)", ERROR_BADDB,
                       "The configuration registry database is corrupt. (SQLite: t is frozen)"},
        TSqliteFailure{"NoSuchTable", nullptr, nullptr, "SELECT * FROM missing", ERROR_BADDB,
                       "The configuration registry database is corrupt. (SQLite: no such table: missing)"}),
    [](const auto& row) { return std::string(row.param.Name); });

struct TStoreFailure {
  const char* Name;
  const char* Sql;     // run on the user's root file (which then holds the value), or
  const char* Folder;  // a folder made in its place
  LONG Code;
  const char* Detail;  // SQLite's message
};

class StoreErrorOfAWrite : public StoreError, public testing::WithParamInterface<TStoreFailure> {};

// A write that SQLite refuses reaches its caller as the store's result code, and the user with
// SQLite's message beside the fixed text.
TEST_P(StoreErrorOfAWrite, ShowsSqlitesMessage)
{
  const TStoreFailure& c = GetParam();
  if (c.Sql) {
    WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "a\r\n");
    const TConnection db = Connect(Dir() + "/HKEY_CURRENT_USER.db");
    Exec(db.get(), c.Sql);
  } else {
    ASSERT_TRUE(QDir(Dir()).mkdir(c.Folder));
  }
  const auto update = [](const std::optional<TRegValue>&) { return TRegValue{"v", REG_SZ, QByteArray(2, '\0')}; };
  EXPECT_EQ(RegUpdateValue(HKEY_CURRENT_USER, ElantKey, "v", update), c.Code);
  EXPECT_EQ(RegLastErrorDetail(), c.Detail);
  EXPECT_TRUE(Logged(QStringLiteral(" (SQLite: %1)").arg(c.Detail))) << DefaultLogger->GetLogText().toStdString();
  try {
    WriteRegString(HKEY_CURRENT_USER, ElantKey, "Other", "x");
    ADD_FAILURE() << "the write must fail";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Failed to set data for 'Other' (SQLite: %1)").arg(c.Detail));
  }

  // A call that fails before the store is reached has nothing of SQLite's beside its text.
  EXPECT_EQ(RegUpdateValue(HKEY_CURRENT_USER, ElantKey, "v", update, KEY_READ), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegLastErrorDetail(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StoreErrorOfAWrite,
    testing::Values(
        TStoreFailure{"TriggerRefusesValues",
                      "CREATE TRIGGER frozen BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'values are frozen'); END",
                      nullptr, ERROR_BADDB, "values are frozen"},
        TStoreFailure{"FolderInPlaceOfTheFile", nullptr, "HKEY_CURRENT_USER.db", ERROR_CANTOPEN,
                      "unable to open database file"}),
    [](const auto& row) { return std::string(row.param.Name); });

// The registry class keeps SQLite's message with the failure it explains, and drops it with the
// next result.
TEST_F(StoreError, RegistryClassShowsSqlitesMessageWithItsFailure)
{
  TMyRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ElantKey, true));
  const TConnection db = Connect(Dir() + "/HKEY_CURRENT_USER.db");
  Exec(db.get(), "CREATE TRIGGER frozen BEFORE INSERT ON vals BEGIN SELECT RAISE(ABORT, 'values are frozen'); END");
  try {
    reg.WriteString("v", "x");
    ADD_FAILURE() << "the write must fail";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'v' (SQLite: values are frozen)");
  }
  EXPECT_EQ(reg.LastError(), ERROR_BADDB);
  EXPECT_EQ(reg.LastErrorMsg(), "The configuration registry database is corrupt. (SQLite: values are frozen)");

  // Refused before any store call: the message of the failure just before is not its own.
  try {
    reg.WriteBinaryData("v", "x", -1);
    ADD_FAILURE() << "a negative size must be refused";
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'v'");
  }
  EXPECT_EQ(reg.LastErrorMsg(), "The parameter is incorrect.");
  EXPECT_FALSE(reg.ValueExists("v"));
  EXPECT_EQ(reg.LastErrorMsg(), "The system cannot find the file specified.");
}

}  // namespace
