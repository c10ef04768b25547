/*
 * Writes alert rules into the user's registry store and checks what LoadAlertRules makes of them:
 * which ones become rules, which are named in a problem text, and how TraceSeconds is bounded. The
 * fixture points the store at a temporary folder for each test, and its static helpers write one
 * subkey per rule below AlertsKey. The tests find a loaded rule by its name and do not count on
 * the order in which rules come back.
 */
#include "service/AlertRule.h"
#include "settings/MyReg.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The user's store in a fresh folder of the test's own.
class AlertRuleTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDir.isValid());
    // The variable belongs to the whole process, hence TearDown removes it again for the tests
    // that follow.
    qputenv("ELANT_REGISTRY_DIR", FDir.path().toUtf8());
  }
  void TearDown() override { qunsetenv("ELANT_REGISTRY_DIR"); }

  // The type of the value chooses the overload: text goes in as a string, an int32_t as an
  // integer.
  static void Write(const QString& rule, const QString& name, const QString& value)
  {
    WriteRegString(HKEY_CURRENT_USER, AlertsKey + u'\\' + rule, name, value);
  }
  static void Write(const QString& rule, const QString& name, int32_t value)
  {
    WriteRegInteger(HKEY_CURRENT_USER, AlertsKey + u'\\' + rule, name, value);
  }
  // Raise and Clear are stored as text, so a rule can carry a fraction such as 5.5, or something
  // that is no number at all.
  static void Rule(const QString& rule, const QString& metric, int32_t window, const QString& raise,
                   const QString& clear)
  {
    Write(rule, QStringLiteral("Metric"), metric);
    Write(rule, QStringLiteral("Window"), window);
    Write(rule, QStringLiteral("Raise"), raise);
    Write(rule, QStringLiteral("Clear"), clear);
  }

private:
  // The folder and the keys in it are deleted when the fixture is destroyed, which comes after
  // TearDown.
  QTemporaryDir FDir;
};

TEST_F(AlertRuleTest, ReadsGoodRulesAndNamesTheOthers)
{
  // The blanks around 5.5 must not keep it from being read as a number.
  Rule(QStringLiteral("lossy"), QStringLiteral("loss"), 100, QStringLiteral("20"), QStringLiteral(" 5.5 "));
  Write(QStringLiteral("lossy"), QStringLiteral("Host"), QStringLiteral("example.org"));
  Write(QStringLiteral("lossy"), QStringLiteral("Command"), QStringLiteral("logger 'x y'"));
  // The metric's name counts without regard to case, and an outage rule may have a window of 0,
  // which gets the rtt rule below refused.
  Rule(QStringLiteral("down"), QStringLiteral("OUTAGE"), 0, QStringLiteral("1"), QStringLiteral("0"));
  Rule(QStringLiteral("badmetric"), QStringLiteral("latency"), 10, QStringLiteral("1"), QStringLiteral("0"));
  Rule(QStringLiteral("nowindow"), QStringLiteral("rtt"), 0, QStringLiteral("1"), QStringLiteral("0"));
  // One more than the largest window, so the limit itself is what is tested.
  Rule(QStringLiteral("hugewindow"), QStringLiteral("rtt"), MaxAlertWindow + 1, QStringLiteral("1"),
       QStringLiteral("0"));
  Rule(QStringLiteral("notanumber"), QStringLiteral("rtt"), 10, QStringLiteral("lots"), QStringLiteral("0"));
  // With Raise equal to Clear there is no gap between the two, and a value of exactly 5 would meet
  // both.
  Rule(QStringLiteral("flapping"), QStringLiteral("jitter"), 10, QStringLiteral("5"), QStringLiteral("5"));

  std::vector<QString> problems;
  const std::vector<TAlertRule> rules = LoadAlertRules(problems);
  ASSERT_EQ(rules.size(), 2u);
  const TAlertRule& down = rules[0].Name == QStringLiteral("down") ? rules[0] : rules[1];
  const TAlertRule& lossy = rules[0].Name == QStringLiteral("lossy") ? rules[0] : rules[1];
  EXPECT_EQ(lossy.Name, QStringLiteral("lossy"));
  EXPECT_EQ(lossy.Host, QStringLiteral("example.org"));
  EXPECT_EQ(lossy.Metric, am_Loss);
  EXPECT_EQ(lossy.Window, 100);
  EXPECT_DOUBLE_EQ(lossy.Raise, 20);
  EXPECT_DOUBLE_EQ(lossy.Clear, 5.5);
  EXPECT_EQ(lossy.Command, QStringLiteral("logger 'x y'"));
  EXPECT_TRUE(lossy.AppliesTo(QStringLiteral("Example.ORG")));
  EXPECT_FALSE(lossy.AppliesTo(QStringLiteral("example.net")));
  EXPECT_EQ(down.Metric, am_Outage);
  // This rule has no Host value, so it applies to whatever host is asked about.
  EXPECT_TRUE(down.AppliesTo(QStringLiteral("anything")));
  EXPECT_EQ(lossy.TraceSeconds, 60u);  // by default

  ASSERT_EQ(problems.size(), 5u);
  for (const char* name : {"badmetric", "nowindow", "hugewindow", "notanumber", "flapping"}) {
    // The colon ends the name, so the match is on the whole name and not on the beginning of a
    // longer one.
    const QString rule = QStringLiteral("alert rule %1:").arg(QLatin1String(name));
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const QString& p) { return p.startsWith(rule); }))
        << name;
  }
}

TEST_F(AlertRuleTest, NoRulesKeyMeansNoRules)
{
  std::vector<QString> problems;
  EXPECT_TRUE(LoadAlertRules(problems).empty());
  EXPECT_TRUE(problems.empty());
}

// TraceSeconds: as given, 0 for none, and a DWORD too large for a day capped at a day.
TEST_F(AlertRuleTest, TraceSeconds)
{
  // The -1 is stored as the DWORD 0xFFFFFFFF, which is 4294967295 without a sign, so it ends at
  // the cap of 86400 just as 86401 does.
  const std::vector<std::pair<int32_t, uint32_t>> cases{{0, 0}, {1, 1}, {600, 600}, {86401, 86400}, {-1, 86400}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString name = QStringLiteral("rule%1").arg(i);
    Rule(name, QStringLiteral("loss"), 10, QStringLiteral("20"), QStringLiteral("0"));
    Write(name, QStringLiteral("TraceSeconds"), cases[i].first);
  }
  std::vector<QString> problems;
  const std::vector<TAlertRule> rules = LoadAlertRules(problems);
  ASSERT_EQ(rules.size(), cases.size());
  for (const TAlertRule& rule : rules) {
    // The digits after the four letters of "rule" lead back to the row: "rule3" gives 3.
    const size_t i = rule.Name.mid(4).toUInt();
    EXPECT_EQ(rule.TraceSeconds, cases[i].second) << cases[i].first;
  }
}

}  // namespace
