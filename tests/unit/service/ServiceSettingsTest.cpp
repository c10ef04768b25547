/*
 * Checks that the service reads its hosts and alert rules from the settings store, and that a
 * store which exists but cannot be read is reported as an error instead of passing for an empty
 * one. Each test writes real settings through the program's own functions into a temporary folder;
 * the parameterized test then spoils the file in one of several ways before reading.
 */
#include "service/ServiceSettings.h"
#include "settings/BoardRows.h"
#include "settings/MyReg.h"
#include "settings/RegLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

namespace {

struct TUnreadableCase {
  const char* Name;
  // Spoils the settings file at path; what it returns is held until the read is done.
  std::function<std::shared_ptr<void>(const QString& path)> Spoil;
  // Words the error message must contain, which tell the kinds of failure apart.
  const char* Reason;
};

// Points the settings store at a fresh folder through the environment variable, so tests share no
// settings with each other or with the user. It also serves a plain TEST_F, which has no parameter
// and so must not call GetParam().
class ServiceSettingsTest : public testing::TestWithParam<TUnreadableCase> {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    qputenv("ELANT_REGISTRY_DIR", FDir.path().toUtf8());
  }
  // The variable belongs to the whole process; left set, it would name a folder that is deleted
  // with the fixture.
  void TearDown() override { qunsetenv("ELANT_REGISTRY_DIR"); }

  static void SaveRowAndRule()
  {
    SaveBoardRows({{QStringLiteral("a"), 64, 1000}});
    // The last part of the key is the rule's name, which the test reads back as "lossy".
    const QString rule = AlertsKey + QStringLiteral("\\lossy");
    WriteRegString(HKEY_CURRENT_USER, rule, QStringLiteral("Metric"), QStringLiteral("loss"));
    WriteRegInteger(HKEY_CURRENT_USER, rule, QStringLiteral("Window"), 10);
    WriteRegString(HKEY_CURRENT_USER, rule, QStringLiteral("Raise"), QStringLiteral("50"));
    WriteRegString(HKEY_CURRENT_USER, rule, QStringLiteral("Clear"), QStringLiteral("0"));
  }

  QTemporaryDir FDir;
};

TEST_F(ServiceSettingsTest, ReadsRowsAndRulesAndAMissingFileIsNoError)
{
  TServiceSettings settings;
  QString error;
  // Nothing has been saved yet, so this read meets no settings: it must succeed with empty lists.
  EXPECT_TRUE(ReadServiceSettings(true, settings, error)) << error.toStdString();
  EXPECT_TRUE(settings.Hosts.empty());
  EXPECT_TRUE(settings.Rules.empty());

  SaveRowAndRule();
  ASSERT_TRUE(ReadServiceSettings(true, settings, error)) << error.toStdString();
  EXPECT_EQ(settings.Hosts, (std::vector<THostSpec>{{QStringLiteral("a"), 64, 1000}}));
  ASSERT_EQ(settings.Rules.size(), 1u);
  EXPECT_EQ(settings.Rules[0].Name, QStringLiteral("lossy"));
  // The same object still holds the host from the read before, so this also shows that a read
  // clears old rows.
  ASSERT_TRUE(ReadServiceSettings(false, settings, error));
  EXPECT_TRUE(settings.Hosts.empty()) << "rows read when not asked for";
}

TEST_P(ServiceSettingsTest, SettingsThatCannotBeReadNowAreAnErrorNotAnEmptyStore)
{
  // Saved first so that the store has something to lose: empty lists after the failure cannot come
  // from an empty store.
  SaveRowAndRule();
  const QString path = RootFilePath(HKEY_CURRENT_USER);
  // Must live until the read is over: for the locked case, releasing it closes the connection and
  // ends the lock.
  const std::shared_ptr<void> held = GetParam().Spoil(path);
  TServiceSettings settings;
  QString error;
  EXPECT_FALSE(ReadServiceSettings(true, settings, error));
  EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().Reason))) << error.toStdString();
  EXPECT_TRUE(error.contains(path)) << error.toStdString();
  EXPECT_TRUE(settings.Hosts.empty() && settings.Rules.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServiceSettingsTest,
    testing::Values(TUnreadableCase{"Damaged",
                                    [](const QString& path) {
                                      QFile file(path);
                                      EXPECT_TRUE(file.open(QIODevice::ReadWrite));
                                      file.seek(0);
                                      // Overwrites the start of the file, where SQLite keeps its
                                      // header, without truncating it. Nothing needs holding
                                      // afterwards, hence the empty pointer.
                                      file.write(QByteArray(4096, '\x5a'));
                                      return std::shared_ptr<void>();
                                    },
                                    "is damaged"},
                    TUnreadableCase{"Folder",
                                    [](const QString& path) {
                                      // The file has to go first, as a folder cannot be made under
                                      // a name that a file already has.
                                      EXPECT_TRUE(QFile::remove(path));
                                      EXPECT_TRUE(QDir().mkpath(path));
                                      return std::shared_ptr<void>();
                                    },
                                    "is not a file"},
                    // Another program writing: its lock outlasts the time a read waits (10 s).
                    TUnreadableCase{"WriteLocked",
                                    [](const QString& path) {
                                      sqlite3* db = nullptr;
                                      EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
                                      // The transaction is left open on purpose: the lock lasts as
                                      // long as this connection does.
                                      EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                                                SQLITE_OK);
                                      // The deleter closes the database, which rolls back the open
                                      // transaction and frees the lock once the test drops the
                                      // pointer.
                                      return std::shared_ptr<void>(db, [](void* p) {
                                        sqlite3_close(static_cast<sqlite3*>(p));
                                      });
                                    },
                                    "cannot be read"}),
    [](const testing::TestParamInfo<TUnreadableCase>& row) { return row.param.Name; });

}  // namespace
