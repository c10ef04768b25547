/*
 * Checks the list of recently used hosts in three steps: reordering in memory, loading and storing
 * the registry text, and merging a started host into what is stored. TRecentHosts does the first
 * two, and StoreStartedHost does the last as one operation. The final test runs that operation in
 * several processes at once, since they share one stored value.
 */
#include "RegistryFixture.h"

#include "settings/HostListText.h"
#include "settings/MyReg.h"
#include "settings/RecentHosts.h"
#include "settings/SettingsKeys.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TMoveCase {
  const char* Name;
  QStringList Before;
  const char* Host;
  QStringList After;
};

class RecentHostsMove : public testing::TestWithParam<TMoveCase> {};

TEST_P(RecentHostsMove, PutsTheHostFirst)
{
  TRecentHosts list;
  list.SetHosts(GetParam().Before);
  list.MoveToFront(QString::fromUtf8(GetParam().Host));
  EXPECT_EQ(list.Hosts(), GetParam().After);
}

const QStringList Eight{"h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"};

// A list of eight stays at eight, so a ninth host pushes out h8. A longer stored list is not cut
// down to eight: ten entries and a new x give ten again, losing only h10. Hosts match without
// regard to case, and the new spelling wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecentHostsMove,
    testing::Values(
        TMoveCase{"Empty", {}, "a", {"a"}}, TMoveCase{"New", {"a", "b"}, "c", {"c", "a", "b"}},
        TMoveCase{"AlreadyFirst", {"a", "b"}, "a", {"a", "b"}},
        TMoveCase{"OtherCaseTakesTheNewSpelling", {"a", "Host.Example"}, "host.EXAMPLE", {"host.EXAMPLE", "a"}},
        TMoveCase{"NinthDropsTheOldest", Eight, "h9", {"h9", "h1", "h2", "h3", "h4", "h5", "h6", "h7"}},
        TMoveCase{"LastOfEightComesUp", Eight, "H8", {"H8", "h1", "h2", "h3", "h4", "h5", "h6", "h7"}},
        TMoveCase{"TooLongStoredListLosesOneEntry", Eight + QStringList{"h9", "h10"}, "x",
                  QStringList{"x"} + Eight + QStringList{"h9"}},
        TMoveCase{"TooLongStoredListWithTheHost", Eight + QStringList{"h9", "h10"}, "h10", QStringList{"h10"} + Eight}),
    [](const auto& row) { return std::string(row.param.Name); });

class RecentHostsStore : public TRegistryFixture {};

TEST_F(RecentHostsStore, LoadAndStoreKeepTheStoredText)
{
  TRecentHosts list;
  list.Load();
  EXPECT_TRUE(list.Hosts().isEmpty());
  // Mixes both line endings and has a blank line. The blank one stays as an empty entry, and
  // storing ends every entry with CR LF.
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue, "a\r\n\r\nb\nc");
  list.Load();
  EXPECT_EQ(list.Hosts(), (QStringList{"a", "", "b", "c"}));
  list.Store();
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue), "a\r\n\r\nb\r\nc\r\n");
}

TEST_F(RecentHostsStore, StartedHostMergesIntoTheStoredList)
{
  WriteRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue, JoinHostListText({"a", "B"}));
  EXPECT_EQ(StoreStartedHost("b"), (QStringList{"b", "a"}));
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue), "b\r\na\r\n");
}

// Eight copies starting runs at the same moment: every one of them reads the list that the
// others left, so all eight hosts are kept.
TEST_F(RecentHostsStore, EightProcessesStartingAtOnceKeepAllHosts)
{
  // Children wait in read until every write end is closed, so each child must close its own copy
  // too, or the wait would never end.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      while (::read(gate[0], &c, 1) > 0) {
      }
      int status = 0;
      // Nothing may escape into the test framework copied by fork; a failure becomes the exit
      // status.
      try {
        StoreStartedHost(QStringLiteral("host%1").arg(i));
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate for all of them at once
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  QStringList stored = SplitHostListText(ReadRegString(HKEY_CURRENT_USER, SettingsKey, RecentHostsValue));
  // The order depends on which process came last, so only the set of hosts is compared.
  stored.sort();
  EXPECT_EQ(stored.join(',').toStdString(), "host0,host1,host2,host3,host4,host5,host6,host7");
}

}  // namespace
