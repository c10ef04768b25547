#include "RegistryFixture.h"

#include "settings/MyReg.h"
#include "settings/MyRegistry.h"
#include "settings/RegLocation.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString ElantKey = QStringLiteral("Software\\Hollin\\Elant");

using RegStore = TRegistryFixture;

QString IntegrityCheck(const QString& path)
{
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  QString result = QStringLiteral("cannot query");
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return result;
}

TEST_F(RegStore, ReadingCreatesNothing)
{
  const QString folder = Dir() + "/not/yet";
  qputenv("ELANT_REGISTRY_DIR", folder.toUtf8());
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts"), "");
  EXPECT_EQ(ReadRegInteger(HKEY_LOCAL_MACHINE, ElantKey, "Size", 5), 5);
  EXPECT_FALSE(QDir(folder).exists());
  WriteRegString(HKEY_CURRENT_USER, ElantKey, "RecentHosts", "x\r\n");
  EXPECT_TRUE(QFile::exists(folder + "/HKEY_CURRENT_USER.db"));
  EXPECT_FALSE(QFile::exists(folder + "/HKEY_LOCAL_MACHINE.db"));
}

TEST_F(RegStore, RootFilesFollowTheEnvironment)
{
  qunsetenv("ELANT_REGISTRY_DIR");
  const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/xdg/config");
  EXPECT_EQ(RootFilePath(HKEY_CURRENT_USER), "/xdg/config/elant/HKEY_CURRENT_USER.db");
  EXPECT_EQ(RootFilePath(HKEY_LOCAL_MACHINE), "/etc/elant/HKEY_LOCAL_MACHINE.db");
  qputenv("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(RootFilePath(HKEY_CURRENT_USER), QDir::homePath() + "/.config/elant/HKEY_CURRENT_USER.db");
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
    f.resize(0);
    bad = QByteArray("this is not a database, just some text that happens to sit here\n").repeated(100);
  } else {
    f.seek(100);  // keep the header, wreck the schema page and everything after
    bad = QByteArray(static_cast<int>(f.size()), '\xA5');
  }
  f.write(bad);
  f.close();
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

  const QStringList aside = QDir(Dir()).entryList({"HKEY_CURRENT_USER.db.corrupt-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(Dir() + "/" + aside[0]), copy(Dir() + "/bad-copy");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), copy.readAll()) << "the bad file is kept as it was";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RegStoreCorrupt, testing::Values(0, 1),
                         [](const auto& testInfo) { return testInfo.param == 0 ? std::string("NotADatabase") : std::string("DamagedPages"); });

TEST_F(RegStore, SeveralProcessesWriteTheSameFile)
{
  constexpr int Writers = 4;
  constexpr int WritesEach = 40;
  std::vector<pid_t> children;
  for (int w = 0; w < Writers; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        for (int i = 0; i < WritesEach; ++i) {
          const QString key = ElantKey + QStringLiteral("\\w%1").arg(w);
          WriteRegString(HKEY_CURRENT_USER, key, QStringLiteral("v%1").arg(i), QStringLiteral("%1-%2").arg(w).arg(i));
          WriteRegString(HKEY_CURRENT_USER, ElantKey, "Shared", QStringLiteral("%1").arg(w));
        }
      } catch (...) {
        status = 1;
      }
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
      EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, ElantKey + QStringLiteral("\\w%1").arg(w), QStringLiteral("v%1").arg(i)),
                QStringLiteral("%1-%2").arg(w).arg(i));
  TMyRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ElantKey, false));
  QStringList names;
  reg.GetKeyNames(names);
  EXPECT_EQ(names.size(), Writers);
  EXPECT_EQ(IntegrityCheck(Dir() + "/HKEY_CURRENT_USER.db"), "ok");
}

}  // namespace
