/*
 * Checks which runtime folders a TInstanceNotice agrees to listen in, and which folder path it
 * derives from the environment. The first table puts the folder into some state, calls Listen with
 * standard error captured, and compares the outcome with the row: an accepted folder must end up
 * private and hold the socket, a refused one must leave no socket and a single line of error text.
 * The second table changes XDG_RUNTIME_DIR and compares the path alone. Both fixtures build on
 * TNoticeTest, which restores that variable after each test, so a row may change it freely.
 */
#include "NoticeTestEnv.h"
#include "support/InstanceNotice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of the folder table. Prepare is given the runtime folder and the notice folder inside
// it; the latter does not exist yet at that moment.
struct TFolderCase {
  const char* Name;
  std::function<void(const QString& runtime, const QString& folder)> Prepare;
  bool Accepted;
  bool NeedsRoot = false;
  // In force only while Listen runs. With 0277 a folder made with mode 0700 would come out as 0500
  // (0700 & ~0277), which its owner cannot write.
  mode_t Umask = 022;
};

void PrintTo(const TFolderCase& c, std::ostream* os)
{
  *os << c.Name;
}

void MakeFolder(const QString& path, mode_t mode)
{
  // The umask cuts the mode given to mkdir, so chmod sets the wanted one afterwards: under umask
  // 022, asking mkdir for 0777 would give 0755.
  ASSERT_EQ(mkdir(QFile::encodeName(path).constData(), 0700), 0);
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
}

class TNoticeFolderTest : public TNoticeTest, public ::testing::WithParamInterface<TFolderCase> {};

TEST_P(TNoticeFolderTest, OnlyAPrivateFolderOfThisUserIsUsed)
{
  const TFolderCase& c = GetParam();
  if (c.NeedsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
  c.Prepare(RuntimeDir(), Folder());

  TInstanceNotice notice;
  // The umask belongs to the whole process, so it is put back right after Listen, before anything
  // else creates files.
  const mode_t oldUmask = umask(c.Umask);
  testing::internal::CaptureStderr();
  const bool listening = notice.Listen();
  const std::string errors = testing::internal::GetCapturedStderr();
  umask(oldUmask);

  EXPECT_EQ(listening, c.Accepted);
  if (c.Accepted) {
    EXPECT_EQ(errors, "");
    struct stat st {};
    // lstat does not follow a symbolic link, so the folder itself must be a directory.
    ASSERT_EQ(lstat(QFile::encodeName(Folder()).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    ASSERT_EQ(lstat(QFile::encodeName(notice.SocketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(QFileInfo(notice.SocketPath()).absolutePath(), Folder());
  } else {
    // One line on standard error that names the folder; no socket anywhere, nothing sent.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(Folder().toStdString()), std::string::npos) << errors;
    EXPECT_TRUE(notice.SocketPath().isEmpty());
    EXPECT_EQ(SocketFileCount(), 0);
    // In the symbolic link row, a followed link would have put the socket into this folder.
    // QDir::System is needed to list sockets; in the other rows the folder does not exist and the
    // list is empty.
    EXPECT_EQ(QDir(RuntimeDir() + QStringLiteral("/target")).entryList(QDir::System | QDir::Files).size(), 0);
    EXPECT_EQ(notice.NotifyOtherInstances(WM_RECENTHOSTSCHANGED), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TNoticeFolderTest,
    ::testing::Values(
        TFolderCase{"Missing", [](const QString&, const QString&) {}, true},
        // The mode is set exactly, whatever the umask takes away.
        TFolderCase{"MissingUnderStrictUmask", [](const QString&, const QString&) {}, true, false, 0277},
        TFolderCase{"Private", [](const QString&, const QString& f) { MakeFolder(f, 0700); }, true},
        TFolderCase{"GroupReadable", [](const QString&, const QString& f) { MakeFolder(f, 0750); }, false},
        TFolderCase{"WorldWritable", [](const QString&, const QString& f) { MakeFolder(f, 0777); }, false},
        TFolderCase{"OwnerCannotWrite", [](const QString&, const QString& f) { MakeFolder(f, 0500); }, false},
        TFolderCase{"SymbolicLinkToPrivateFolder",
                    [](const QString& r, const QString& f) {
                      // The link's target is itself acceptable, so a refusal can only come from
                      // the link.
                      MakeFolder(r + QStringLiteral("/target"), 0700);
                      ASSERT_TRUE(QFile::link(r + QStringLiteral("/target"), f));
                    },
                    false},
        TFolderCase{"RegularFile",
                    [](const QString&, const QString& f) {
                      QFile file(f);
                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    },
                    false},
        TFolderCase{"OtherOwner",
                    [](const QString&, const QString& f) {
                      // The mode is the accepted one, which leaves the owner as the only ground
                      // for refusal.
                      MakeFolder(f, 0700);
                      ASSERT_EQ(chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
                    },
                    false, true},
        TFolderCase{"RuntimeDirMissing",
                    [](const QString& r, const QString&) { ASSERT_TRUE(QDir(r).removeRecursively()); }, false}),
    [](const ::testing::TestParamInfo<TFolderCase>& testInfo) { return std::string(testInfo.param.Name); });

struct TPathCase {
  const char* Name;
  const char* RuntimeDir;  // null: unset
  QString Expected;
};

void PrintTo(const TPathCase& c, std::ostream* os)
{
  *os << c.Name;
}

class TNoticeFolderPathTest : public TNoticeTest, public ::testing::WithParamInterface<TPathCase> {};

TEST_P(TNoticeFolderPathTest, FollowsTheRuntimeDirectory)
{
  const TPathCase& c = GetParam();
  // Null and "" are kept apart: one removes the variable, the other sets it to nothing, and both
  // must lead to the fallback.
  if (c.RuntimeDir == nullptr)
    qunsetenv("XDG_RUNTIME_DIR");
  else
    qputenv("XDG_RUNTIME_DIR", c.RuntimeDir);
  // The fallback carries the effective user id, as in /tmp/elant-1000/ for user 1000.
  EXPECT_EQ(TInstanceNotice::FolderPath(),
            c.Expected.isEmpty() ? QStringLiteral("/tmp/elant-%1/").arg(geteuid()) : c.Expected);
}

// An empty Expected stands for the fallback under /tmp.
INSTANTIATE_TEST_SUITE_P(
    Paths, TNoticeFolderPathTest,
    ::testing::Values(TPathCase{"Set", "/run/user/1000", QStringLiteral("/run/user/1000/elant/")},
                      TPathCase{"TrailingSlash", "/run/user/1000/", QStringLiteral("/run/user/1000/elant/")},
                      TPathCase{"Unset", nullptr, QString()}, TPathCase{"Empty", "", QString()},
                      TPathCase{"Relative", "run/user/1000", QString()}),
    [](const ::testing::TestParamInfo<TPathCase>& testInfo) { return std::string(testInfo.param.Name); });

}  // namespace
