/*
 * Checks how a link is opened without lending root's rights to the program that opens it. The
 * first part is a table for PlanLinkOpening, which decides from user ids and the sudo and pkexec
 * variables whether to open directly, as another user, or not at all. The second part runs
 * RunAsUser for real with a small script as the opener, which needs root and is skipped otherwise.
 * Tests that change the rights of the process itself do so in a forked child and report through
 * its exit code, so later tests keep their rights.
 */
#include "app/LinkRights.h"
#include "echo/Capabilities.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TPlanCase {
  const char* Name;
  uid_t Real, Effective;
  // A null pointer stands for a variable that is not set, which differs from an empty one: as
  // root, a null SudoUid can still give lw_Direct, but "" is refused like any other unreadable
  // number.
  const char *SudoUid, *SudoGid, *PkexecUid;
  TLinkWay Way;
  // Compared for lw_AsUser rows alone; the zeros in the other rows are fillers, not a demand for
  // root.
  uid_t Uid;
  gid_t Gid;
};

class PlanLinkOpening_ : public testing::TestWithParam<TPlanCase> {};

TEST_P(PlanLinkOpening_, NeverMoreRightsThanTheUserWhoStartedTheProgram)
{
  const TPlanCase& c = GetParam();
  const TLinkPlan plan = PlanLinkOpening(c.Real, c.Effective, c.SudoUid, c.SudoGid, c.PkexecUid);
  EXPECT_EQ(plan.Way, c.Way);
  if (c.Way == lw_AsUser) {
    EXPECT_EQ(plan.Uid, c.Uid);
    EXPECT_EQ(plan.Gid, c.Gid);
  }
  // A reason must be given exactly when the plan is a refusal. For example "1000x" as root gives
  // lw_Refused with a text, while "1000" with group "1001" gives lw_AsUser 1000/1001 and no text.
  EXPECT_EQ(plan.Reason.isEmpty(), c.Way != lw_Refused);
}

// 65534 is Debian's nobody, in group nogroup (65534).
INSTANTIATE_TEST_SUITE_P(
    Table, PlanLinkOpening_,
    testing::Values(TPlanCase{"OrdinaryUser", 1000, 1000, nullptr, nullptr, nullptr, lw_Direct, 0, 0},
                    TPlanCase{"OrdinaryUserIgnoresSudoVariables", 1000, 1000, "0", "0", nullptr, lw_Direct, 0, 0},
                    TPlanCase{"RootsOwnSession", 0, 0, nullptr, nullptr, nullptr, lw_Direct, 0, 0},
                    TPlanCase{"SudoFromAUser", 0, 0, "1000", "1001", nullptr, lw_AsUser, 1000, 1001},
                    TPlanCase{"SudoWithoutGroupUsesThePasswdGroup", 0, 0, "65534", nullptr, nullptr, lw_AsUser, 65534,
                              65534},
                    TPlanCase{"SudoFromRoot", 0, 0, "0", "0", nullptr, lw_Direct, 0, 0},
                    TPlanCase{"Pkexec", 0, 0, nullptr, nullptr, "65534", lw_AsUser, 65534, 65534},
                    TPlanCase{"SetUserIdRoot", 65534, 0, nullptr, nullptr, nullptr, lw_AsUser, 65534, 65534},
                    TPlanCase{"GarbledSudoUid", 0, 0, "1000x", nullptr, nullptr, lw_Refused, 0, 0},
                    TPlanCase{"EmptySudoUid", 0, 0, "", nullptr, nullptr, lw_Refused, 0, 0},
                    TPlanCase{"NoUserSudoUid", 0, 0, "4294967295", nullptr, nullptr, lw_Refused, 0, 0},
                    TPlanCase{"UnknownUserWithoutGroup", 0, 0, "3999999", nullptr, nullptr, lw_Refused, 0, 0}),
    [](const auto& row) { return std::string(row.param.Name); });

class RunAsUserTest : public testing::Test {
protected:
  void SetUp() override
  {
    // A skip in SetUp also keeps the test body from running, so the bodies may rely on being root.
    if (geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
    ASSERT_TRUE(Dir.isValid());
    // The opener writes who it runs as, and with which argument, where nobody may write.
    QFile::setPermissions(Dir.path(), QFileDevice::Permissions(0x7777));
    Opener = Dir.filePath("opener");
    Out = Dir.filePath("out");
    QFile script(Opener);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes to a .tmp file and renames it, so Output() sees either nothing or the
    // complete line, never half of it. The first %1 and its repeats are all replaced by the one
    // Out path.
    script.write(QStringLiteral("#!/bin/sh\necho \"$(id -u) $(id -g) $(id -G) $1 $HOME\" > %1.tmp && mv %1.tmp %1\n")
                     .arg(Out)
                     .toUtf8());
    // Closing flushes the text to disk, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    // Everyone may read and execute the script, which user 65534 needs to start it, but group and
    // others cannot change it.
    QFile::setPermissions(Opener, QFileDevice::Permissions(0x7555));
  }

  // Empty both before the opener has finished and when it never ran, so callers must wait before
  // they draw a conclusion.
  QString Output()
  {
    QFile file(Out);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
  }

  QTemporaryDir Dir;
  QString Opener, Out;
};

TEST_F(RunAsUserTest, TheOpenerRunsWithTheUsersRightsOnly)
{
  QString error;
  ASSERT_TRUE(RunAsUser(Opener, QStringLiteral("https://echolant.org/"), 65534, 65534, error)) << error.toStdString();
  // The opener runs on its own after RunAsUser returns, so its result is polled for up to 10
  // seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Output().isEmpty(); }, 10000));
  // The third field is the full group list: a single 65534 shows that root's supplementary groups
  // are gone. The last field shows that HOME is the one of the target user and not root's.
  EXPECT_EQ(Output(), "65534 65534 65534 https://echolant.org/ /nonexistent");
}

// After the ICMP socket is open the program holds no capabilities: it cannot become the user, so
// the link is not opened at all, and the caller is told why.
TEST_F(RunAsUserTest, WithoutTheRightToChangeUserNothingIsOpened)
{
  // Dropped capabilities cannot be regained, so this happens in a child; the parent still needs
  // root for the tests that follow.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DropAllCapabilities();
    QString error;
    const bool opened = RunAsUser(Opener, QStringLiteral("x"), 65534, 65534, error);
    // A failed expectation in the child would not reach the parent's test result, so the outcome
    // goes into the exit code. _exit also skips the exit handlers and the buffered output
    // inherited from the parent.
    _exit(!opened && error.startsWith("cannot take the rights of user 65534 (Operation not permitted)") ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Gives an opener that was started by mistake time to write its file; without the pause the
  // empty output would prove little.
  QTest::qWait(200);
  EXPECT_EQ(Output(), "");
}

TEST_F(RunAsUserTest, AMissingOpenerIsReported)
{
  QString error;
  EXPECT_FALSE(RunAsUser(Dir.filePath("missing"), QStringLiteral("x"), 65534, 65534, error));
  EXPECT_TRUE(error.startsWith("cannot start ")) << error.toStdString();
}

// The no-new-privileges flag cannot be cleared once set and passes to child processes, hence the
// fork. The call must succeed for any user, but the flag is expected to be 1 for root and 0 for
// others.
TEST(ForbidNewPrivileges, SetForRootOnly)
{
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ok = ForbidNewPrivilegesForRoot();
    const int set = prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0);
    _exit(ok && set == (geteuid() == 0 ? 1 : 0) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
