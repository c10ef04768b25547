/*
 * Puts a registry-like store, kept in one SQLite file per root key, through reads, writes, import,
 * export and recovery from damage. The fixture points ELANT_REGISTRY_DIR at a fresh temporary
 * folder, which is where the code under test looks for its root files; some tests point it
 * elsewhere for a while. Several tests reach behind the API with raw SQL, overwritten bytes, a
 * link, a change of owner or forked writers. They then ask through the API what a reader sees and
 * whether a write is refused or starts a new file.
 */
#include "RegistryFixture.h"

#include "settings/MyReg.h"
#include "settings/MyRegistry.h"
#include "settings/RegApi.h"
#include "settings/RegDatabase.h"
#include "settings/RegFile.h"
#include "settings/RegLocation.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString ElantKey = QStringLiteral("Software\\Hollin\\Elant");

using RegStore = TRegistryFixture;

// Gives the first row of SQLite's own check, which is "ok" for a sound file. If the file cannot be
// opened or queried the preset text stays, so a comparison with "ok" fails with a readable reason.
QString IntegrityCheck(const QString& path)
{
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  QString result = QStringLiteral("cannot query");
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  // Both calls accept null, so the failure paths need no branches of their own.
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return result;
}

// Runs one statement on a root file directly, as damage or another program would.
void RawSql(const QString& path, const char* sql)
{
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error here and not a new empty database.
  ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close_v2(db);
}

// Adds the version header that the parser expects, so tests pass just the sections. A parse
// failure gives -1, which differs from ERROR_SUCCESS.
LONG Import(const QByteArray& text)
{
  TRegFileContent content;
  TRegFileError error;
  if (!ParseRegFile("Windows Registry Editor Version 5.00\r\n\r\n" + text, content, error)) return -1;
  return RegImportContent(content);
}

TEST_F(RegStore, ImportChangesEveryRootItNamesOrNone)
{
  // The user's root comes first in the text, so an import that wrote root by root would already
  // have changed it when the machine's root fails.
  const QByteArray twoRoots = "[HKEY_CURRENT_USER\\Two]\r\n\"v\"=\"1\"\r\n[HKEY_LOCAL_MACHINE\\Two]\r\n\"v\"=\"2\"\r\n";
  // The machine's file cannot be opened: the user's root must not change either.
  ASSERT_TRUE(QDir(Dir()).mkdir("HKEY_LOCAL_MACHINE.db"));
  // The same text imports without error further down, so this failure comes from the blocked file
  // and not from parsing. A directory at the file's path blocks the open even when the tests run
  // as root, which permission bits would not.
  EXPECT_NE(Import(twoRoots), ERROR_SUCCESS);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Two", "v"), "");
  TMyRegistry user;
  // An empty read cannot tell a key without the value from no key at all, so the key is looked up
  // as well.
  EXPECT_FALSE(user.KeyExists("\\Two"));

  ASSERT_TRUE(QDir(Dir()).rmdir("HKEY_LOCAL_MACHINE.db"));
  EXPECT_EQ(Import(twoRoots), ERROR_SUCCESS);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "Two", "v"), "1");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, "Two", "v"), "2");
}

// A key open in a handle when its damaged file is moved aside is made again in the fresh file.
TEST_F(RegStore, WriteThroughAnOpenKeyAfterTheFileWasMovedAside)
{
  TMyRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\a\\b\\c", true));
  reg.WriteString("old", "x");
  QFile f(Dir() + "/HKEY_CURRENT_USER.db");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The first 100 bytes are SQLite's file header. Left intact, they let the file still pass for a
  // database while the pages behind them are garbage.
  f.seek(100);
  // The fill is as long as the whole file but starts at 100, so it covers everything up to the old
  // end and runs 100 bytes past it.
  f.write(QByteArray(static_cast<int>(f.size()), '\xA5'));
  f.close();
  // What the recovery prints is captured and dropped here; RegStoreCorrupt checks its wording.
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(reg.WriteString("new", "y"));
  testing::internal::GetCapturedStderr();
  // Reading by path from the root shows that the whole chain a, b, c exists in the fresh file, not
  // just a row that the handle can reach.
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, "a\\b\\c", "new"), "y");
  EXPECT_NO_THROW(reg.WriteString("again", "z")) << "the handle stays usable";
}

// One way to tie the loop. Name ends up in the generated test's name, where gtest takes letters,
// digits and underscores.
struct TCycle {
  const char* Name;
  const char* Sql;
};

// WithParamInterface is used because RegStore already derives from testing::Test, which
// TestWithParam would bring in a second time.
class RegStoreCycle : public RegStore, public testing::WithParamInterface<TCycle> {};

// Keys whose parents lead round in a circle: enumeration stops, and the health check sees it.
TEST_P(RegStoreCycle, IsRefusedAndFoundByTheHealthCheck)
{
  TMyRegistry reg;
  // The SQL rows count on the ids that a fresh file hands out: 1 for the root, 2 for a, 3 for b.
  // Setting the parent of 2 to 3 therefore makes a and b each other's parent.
  ASSERT_TRUE(reg.OpenKey("\\a\\b", true));
  reg.WriteString("v", "x");
  reg.CloseKey();
  const QString file = Dir() + "/HKEY_CURRENT_USER.db";
  // Healthy before the statement and unhealthy after it: the verdict must come from the loop and
  // not from the way the file was built.
  EXPECT_TRUE(RootFileHealthy(file));
  RawSql(file, GetParam().Sql);
  EXPECT_FALSE(RootFileHealthy(file));
  TRegFileContent content;
  RegExportTree(HKEY_CURRENT_USER, content);
  // The file holds three keys, the root, a and b, so a walk that goes round the loop would collect
  // more than three entries or not return.
  EXPECT_LE(content.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegStoreCycle,
                         testing::Values(TCycle{"RootIsItsOwnParent", "UPDATE keys SET parent=1 WHERE id=1"},
                                         TCycle{"TwoKeysParentsOfEachOther", "UPDATE keys SET parent=3 WHERE id=2"}),
                         [](const auto& row) { return std::string(row.param.Name); });

// A symbolic link planted where a root file belongs is neither read nor written through.
TEST_F(RegStore, SymbolicLinkInPlaceOfARootFileIsNotFollowed)
{
  // A valid root file is made in a second folder first, so the refusal later on is due to the link
  // and not to a missing or broken target.
  const QString elsewhere = Dir() + "/elsewhere";
  ASSERT_TRUE(QDir(Dir()).mkdir("elsewhere"));
  qputenv("ELANT_REGISTRY_DIR", elsewhere.toUtf8());
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "theirs\r\n");
  qputenv("ELANT_REGISTRY_DIR", Dir().toUtf8());
  ASSERT_TRUE(QFile::link(elsewhere + "/HKEY_CURRENT_USER.db", Dir() + "/HKEY_CURRENT_USER.db"));
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  // A refused root reads as empty, but a write has to throw, or the caller would take the value
  // for stored.
  EXPECT_THROW(WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "mine\r\n"), ERegistryException);
  // Looking at the target through its own folder shows that the refused write did not reach it.
  qputenv("ELANT_REGISTRY_DIR", elsewhere.toUtf8());
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "theirs\r\n");
}

// The user's settings in a folder that another user owns could be read or swapped by that user.
TEST_F(RegStore, UsersRootInAFolderOwnedByAnotherUserIsRefused)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "a\r\n");
  // Root can still open files in a folder it has given away, so the refusals that follow must come
  // from a check of the owner and not from file permissions.
  ASSERT_EQ(::chown(QFile::encodeName(Dir()).constData(), 65534, 65534), 0);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  EXPECT_THROW(WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "b\r\n"), ERegistryException);
  EXPECT_TRUE(RootFolderTrusted(HKEY_LOCAL_MACHINE)) << "the machine's folder belongs to root by design";
  // With the owner restored the first value is back, which also shows that the refused write left
  // the file unchanged.
  ASSERT_EQ(::chown(QFile::encodeName(Dir()).constData(), 0, 0), 0);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "a\r\n");
}

TEST_F(RegStore, ReadingCreatesNothing)
{
  // Two levels are missing, so the write at the end has to create the parent folder too.
  const QString folder = Dir() + "/not/yet";
  qputenv("ELANT_REGISTRY_DIR", folder.toUtf8());
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  EXPECT_EQ(ReadRegInteger(HKEY_LOCAL_MACHINE, ElantKey, "Size", 5), 5);
  EXPECT_FALSE(QDir(folder).exists());
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "x\r\n");
  EXPECT_TRUE(QFile::exists(folder + "/HKEY_CURRENT_USER.db"));
  // The machine's root was read but not written, so it must still have no file.
  EXPECT_FALSE(QFile::exists(folder + "/HKEY_LOCAL_MACHINE.db"));
}

TEST_F(RegStore, RootFilesFollowTheEnvironment)
{
  qunsetenv("ELANT_REGISTRY_DIR");
  // A null result means the variable was unset, an empty one that it was set to nothing; the
  // isNull() test at the end keeps the two apart. TearDown clears just ELANT_REGISTRY_DIR, so this
  // test restores XDG_CONFIG_HOME itself.
  const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/xdg/config");
  EXPECT_EQ(RootFilePath(HKEY_CURRENT_USER), "/xdg/config/elant/HKEY_CURRENT_USER.db");
  EXPECT_EQ(RootFilePath(HKEY_LOCAL_MACHINE), "/etc/elant/HKEY_LOCAL_MACHINE.db");
  // A relative path counts as no setting, and the lookup falls back to .config in the home folder.
  qputenv("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(RootFilePath(HKEY_CURRENT_USER), QDir::homePath() + "/.config/elant/HKEY_CURRENT_USER.db");
  // The override wins over the system folder as well, and the files then lie directly in it,
  // without the elant subfolder.
  qputenv("ELANT_REGISTRY_DIR", "/one/folder");
  EXPECT_EQ(RootFilePath(HKEY_LOCAL_MACHINE), "/one/folder/HKEY_LOCAL_MACHINE.db");
  if (oldXdg.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldXdg);
}

class RegStoreCorrupt : public RegStore, public testing::WithParamInterface<int> {};

// 0: a file that is not a database at all; 1: a database whose pages were overwritten.
TEST_P(RegStoreCorrupt, ReadsEmptyAndTheFirstWriteStartsAfresh)
{
  const QString file = Dir() + "/HKEY_CURRENT_USER.db";
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "old\r\n");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bad;
  if (GetParam() == 0) {
    // Emptied first, so that no page of the old database remains behind the text.
    f.resize(0);
    bad = QByteArray("this is not a database, just some text that happens to sit here\n").repeated(100);
  } else {
    f.seek(100);  // keep the header, wreck the schema page and everything after
    bad = QByteArray(static_cast<int>(f.size()), '\xA5');
  }
  f.write(bad);
  f.close();
  // Taken after the damage and before the store touches the file again, as the reference for the
  // byte comparison at the end.
  QFile::copy(file, Dir() + "/bad-copy");

  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  TMyRegistry reg;
  EXPECT_FALSE(reg.OpenKey(ElantKey, false));
  EXPECT_TRUE(QFile::exists(file)) << "a read never moves the file";

  testing::internal::CaptureStderr();
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "new\r\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("damaged"), std::string::npos) << err;
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "new\r\n");
  EXPECT_EQ(IntegrityCheck(file), "ok");

  // Exactly one file is set aside: the reads must not have moved anything, and the write must have
  // done so once.
  const QStringList aside = QDir(Dir()).entryList({"HKEY_CURRENT_USER.db.corrupt-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(Dir() + "/" + aside[0]), copy(Dir() + "/bad-copy");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), copy.readAll()) << "the bad file is kept as it was";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegStoreCorrupt, testing::Values(0, 1), [](const auto& row) {
  return row.param == 0 ? std::string("NotADatabase") : std::string("DamagedPages");
});

TEST_F(RegStore, SeveralProcessesWriteTheSameFile)
{
  constexpr int Writers = 4;
  constexpr int WritesEach = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < Writers; ++w) {
    // This test makes no store call before forking, so it opens no connection that a child would
    // inherit; SQLite connections must not be carried across a fork.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      // An exception that left this block would unwind into the child's copy of the test runner.
      // It becomes an exit status instead, which the parent checks.
      try {
        for (int i = 0; i < WritesEach; ++i) {
          // Each writer has its own subkey, w0 to w3, whose values can be checked exactly. All of
          // them also write Shared, whose last value depends on timing and is left unchecked. That
          // makes 4 * 40 * 2 = 320 writes to one file.
          const QString key = ElantKey + QStringLiteral("\\w%1").arg(w);
          WriteRegString(HKEY_CURRENT_USER, key, QStringLiteral("v%1").arg(i), QStringLiteral("%1-%2").arg(w).arg(i));
          WriteRegString(HKEY_CURRENT_USER, ElantKey, "Shared", QStringLiteral("%1").arg(w));
        }
      } catch (...) {
        status = 1;
      }
      // _exit skips destructors, so a child does not delete the temporary folder that the parent
      // and the other writers still use.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  for (int w = 0; w < Writers; ++w)
    for (int i = 0; i < WritesEach; ++i)
      EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey + QStringLiteral("\\w%1").arg(w),
                              QStringLiteral("v%1").arg(i)),
                QStringLiteral("%1-%2").arg(w).arg(i));
  TMyRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ElantKey, false));
  QStringList names;
  reg.GetKeyNames(names);
  // Shared is a value and not a key, so the list holds just w0 to w3.
  EXPECT_EQ(names.size(), Writers);
  EXPECT_EQ(IntegrityCheck(Dir() + "/HKEY_CURRENT_USER.db"), "ok");
}

}  // namespace
