/*
 * Checks what the -p switch loads from stored profiles, and that a profile name cannot reach
 * values outside the profiles. A global test environment fills a temporary settings folder once,
 * by running the registry tool, before any test starts. The two tables then add rows to
 * TCommandLineTable, whose test body is in GrammarTest.cpp, and two separate tests cover very long
 * and hostile names. The folder is set through an environment variable, so it holds for the whole
 * test program and for the tools it starts.
 */
#include "CommandLineTable.h"
#include "FakeTarget.h"

#include "cmdline/CommandLine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Host stored at places a profile must not read; no row expects it, so its appearance in a target
// means a name has escaped.
const char16_t* const Decoy = u"decoy";

// Runs the registry tool against the test's own settings folder.
void Reg(const QStringList& arguments)
{
  // The ASSERT macros return from the function they stand in, so this must stay void. A failure is
  // recorded but does not stop the caller, which goes on with its next value.
  QProcess tool;
  tool.setProgram(QStringLiteral(ELANT_REG_TOOL));
  tool.setArguments(arguments);
  tool.start();
  // Also false when the tool could not be started at all, hence the program name and the error
  // text in the message.
  ASSERT_TRUE(tool.waitForFinished(30000)) << qPrintable(tool.program()) << ": " << qPrintable(tool.errorString());
  // Comes before the exit code, which means nothing after a crash.
  ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(tool.exitCode(), 0) << qPrintable(arguments.join(u' ')) << "\n"
                                << tool.readAllStandardError().toStdString();
}

void AddValue(const QString& key, const QString& name, const QString& type, const QString& data)
{
  Reg({QStringLiteral("add"), key, QStringLiteral("/v"), name, QStringLiteral("/t"), type, QStringLiteral("/d"), data,
       QStringLiteral("/f")});
}

void AddProfileValue(const QString& profile, const QString& name, const QString& type, const QString& data)
{
  // No separator is added between ProfilesKey and the name, so the constant has to end in a
  // backslash. A backslash within the name makes a deeper key.
  AddValue(QStringLiteral("HKLM\\") + ProfilesKey + profile, name, type, data);
}

// Profiles in a settings folder of this process's own, written once with elant-reg.
class TProfileStore : public testing::Environment {
public:
  void SetUp() override
  {
    ASSERT_TRUE(FFolder.isValid());
    // Must come before the first AddProfileValue: the tool inherits the variable from this
    // process, and without it the values would not go to the temporary folder.
    qputenv("ELANT_REGISTRY_DIR", QFile::encodeName(FFolder.path()));

    AddProfileValue("full", "HostName", "REG_SZ", "127.0.0.1");
    AddProfileValue("full", "Size", "REG_DWORD", "100");
    AddProfileValue("full", "Interval", "REG_DWORD", "500");
    AddProfileValue("full", "AutoStart", "REG_DWORD", "3");
    // Interval and AutoStart are left out on purpose, to show what a profile does with values it
    // lacks.
    AddProfileValue("noauto", "HostName", "REG_SZ", "127.0.0.2");
    AddProfileValue("noauto", "Size", "REG_DWORD", "56");
    AddProfileValue("zero", "HostName", "REG_SZ", "127.0.0.3");
    AddProfileValue("zero", "Size", "REG_DWORD", "0");
    AddProfileValue("zero", "Interval", "REG_DWORD", "0");
    // As a signed 32-bit number 0xFFFFFFFF is -1. It is stored in three values because size and
    // interval treat it differently from the countdown.
    AddProfileValue("allbits", "Size", "REG_DWORD", "0xFFFFFFFF");
    AddProfileValue("allbits", "Interval", "REG_DWORD", "0xFFFFFFFF");
    AddProfileValue("allbits", "AutoStart", "REG_DWORD", "0xFFFFFFFF");
    // Every value here has a type other than the one "full" uses for that name. The 64-bit
    // Interval of 500 would fit in 32 bits, so it is the type that rules it out, not the size.
    AddProfileValue("wrongtypes", "HostName", "REG_DWORD", "1");
    AddProfileValue("wrongtypes", "Size", "REG_SZ", "100");
    AddProfileValue("wrongtypes", "Interval", "REG_QWORD", "500");
    AddProfileValue("wrongtypes", "AutoStart", "REG_SZ", "5");
    AddProfileValue("emptyhost", "HostName", "REG_SZ", "");
    AddProfileValue("emptyhost", "AutoStart", "REG_DWORD", "2");
    // The parent key "group" gets no values of its own; it also serves as the step down in the
    // "group\..\full" row.
    AddProfileValue("group\\deep", "HostName", "REG_SZ", "127.0.0.4");
    // Values a profile name must never reach: beside and above the profiles, and the user's root.
    for (const char* key : {"HKLM\\Software\\Hollin\\Elant", "HKLM\\Software\\Hollin\\Elant\\Other", "HKLM\\x",
                            "HKCU\\Software\\Hollin\\Elant\\Profiles\\useronly"}) {
      // If ".." were a step up, "..\Other" and "..\..\Elant" would land on two of these keys. The
      // host and the countdown of 9 both differ from what those rows expect, so a leak shows in
      // two fields.
      AddValue(key, "HostName", "REG_SZ", QString::fromUtf16(Decoy));
      AddValue(key, "AutoStart", "REG_DWORD", "9");
    }
  }

private:
  // Lives as long as the environment object, so the folder is still there when the last test runs.
  QTemporaryDir FFolder;
};

// Initialised before main, so the environment is registered before the tests run. GoogleTest takes
// ownership of the object and deletes it; nothing here may do so.
const testing::Environment* const ProfileStore = testing::AddGlobalTestEnvironment(new TProfileStore);

// Loading a profile treats its values in two ways. Host and countdown are overwritten even when
// the profile lacks them: "-h:a -a:5 -p:missing" ends with an empty host and no countdown. Size
// and interval change only for a usable number, so with "-s:64 -i:200" a missing value, a wrong
// type, 0 or -1 leaves 64 and 200. Order still counts: "-p:full" sets a countdown of 3, and a
// plain host after it resets that to 1.
INSTANTIATE_TEST_SUITE_P(Loading, TCommandLineTable,
                         testing::Values(TCommandLineCase{.name = "FillsEverythingAndAutoStarts",
                                                          .arguments = {u"-p:full"},
                                                          .host = u"127.0.0.1",
                                                          .size = u"100",
                                                          .interval = u"500",
                                                          .autoStart = 3},
                                         TCommandLineCase{.name = "NamesAreCaseInsensitive",
                                                          .arguments = {u"/PFULL"},
                                                          .host = u"127.0.0.1",
                                                          .size = u"100",
                                                          .interval = u"500",
                                                          .autoStart = 3},
                                         TCommandLineCase{.name = "MissingEmptiesHostAndCancelsAutoStart",
                                                          .arguments = {u"-h:a", u"-s:64", u"-i:200", u"-a:5",
                                                                        u"-p:missing"},
                                                          .host = u"",
                                                          .size = u"64",
                                                          .interval = u"200"},
                                         TCommandLineCase{.name = "NoAutoStartValueCancelsEarlierSwitch",
                                                          .arguments = {u"-a:5", u"-p:noauto"},
                                                          .host = u"127.0.0.2",
                                                          .size = u"56"},
                                         TCommandLineCase{.name = "SwitchAAfterProfileCounts",
                                                          .arguments = {u"-p:noauto", u"-a:5"},
                                                          .host = u"127.0.0.2",
                                                          .size = u"56",
                                                          .autoStart = 5},
                                         TCommandLineCase{.name = "ZeroSizeAndIntervalNotApplied",
                                                          .arguments = {u"-s:64", u"-i:200", u"-p:zero"},
                                                          .host = u"127.0.0.3",
                                                          .size = u"64",
                                                          .interval = u"200"},
                                         TCommandLineCase{.name = "AllBitsSetReadsAsMinusOne",
                                                          .arguments = {u"-s:64", u"-i:200", u"-p:allbits"},
                                                          .host = u"",
                                                          .size = u"64",
                                                          .interval = u"200",
                                                          .autoStart = -1},
                                         TCommandLineCase{.name = "WrongTypesReadAsMissing",
                                                          .arguments = {u"-h:a", u"-s:64", u"-i:200", u"-p:wrongtypes"},
                                                          .host = u"",
                                                          .size = u"64",
                                                          .interval = u"200"},
                                         TCommandLineCase{.name = "EmptyHostIsApplied",
                                                          .arguments = {u"127.0.0.9", u"-p:emptyhost"},
                                                          .host = u"",
                                                          .autoStart = 2},
                                         TCommandLineCase{.name = "HostArgumentAfterProfile",
                                                          .arguments = {u"-p:full", u"127.0.0.9"},
                                                          .host = u"127.0.0.9",
                                                          .size = u"100",
                                                          .interval = u"500",
                                                          .autoStart = 1},
                                         TCommandLineCase{.name = "BackslashesAddressDeeperKey",
                                                          .arguments = {u"-p:group\\deep"},
                                                          .host = u"127.0.0.4"}),
                         RowName);

// Each name below finds nothing, so it acts as a missing profile. ".." is an ordinary key name, never
// a step up: "group\..\full" must not load "full".
INSTANTIATE_TEST_SUITE_P(
    StaysBelowProfiles, TCommandLineTable,
    testing::Values(
        TCommandLineCase{.name = "Parent", .arguments = {u"-a:5", u"-p:..\\Other"}, .host = u""},
        TCommandLineCase{.name = "GrandParent", .arguments = {u"-a:5", u"-p:..\\..\\Elant"}, .host = u""},
        TCommandLineCase{.name = "ToTheRoot", .arguments = {u"-a:5", u"-p:..\\..\\..\\..\\..\\x"}, .host = u""},
        TCommandLineCase{.name = "DownAndUp", .arguments = {u"-a:5", u"-p:group\\..\\full"}, .host = u""},
        TCommandLineCase{.name = "LeadingBackslash", .arguments = {u"-a:5", u"-p:\\..\\Other"}, .host = u""},
        TCommandLineCase{.name = "Slashes", .arguments = {u"-a:5", u"-p:../Other"}, .host = u""},
        TCommandLineCase{.name = "UserRootNotUsed", .arguments = {u"-a:5", u"-p:useronly"}, .host = u""},
        TCommandLineCase{.name = "SqlQuote", .arguments = {u"-a:5", u"-p:'; DROP TABLE keys; --"}, .host = u""},
        TCommandLineCase{.name = "SqlWildcards", .arguments = {u"-a:5", u"-p:%", u"-p:f_ll", u"-p:*"}, .host = u""},
        TCommandLineCase{.name = "EmptyName", .arguments = {u"-a:5", u"-p:"}, .host = u""}),
    RowName);

TEST(Profiles, OverLongNameActsAsMissing)
{
  TFakeTarget target;
  // False shows that the failed lookup also cancelled the countdown of 5 set just before it.
  EXPECT_FALSE(
      ProcessCommandLine({QStringLiteral("-a:5"), QStringLiteral("-p:full\\") + QString(100000, u'a')}, target));
  EXPECT_EQ(target.Host, QString());
}

// The rows with hostile names show that nothing is loaded; this test shows that nothing is
// destroyed either.
TEST(Profiles, StoreIntactAfterHostileNames)
{
  TFakeTarget target;
  // The names try to close a quoted string in both quote styles, to comment out the rest of a
  // statement, and to climb above the root. What they leave in the target is not checked here,
  // because "-p:full" overwrites the host and the countdown afterwards.
  for (const char* name :
       {"'; DROP TABLE keys; --", "\"); DELETE FROM values; --", "full'--", "..\\..\\..\\..\\..\\.."})
    ProcessParam(QStringLiteral("-p:") + QString::fromUtf8(name), target);
  ProcessParam(QStringLiteral("-p:full"), target);
  // These are the values SetUp stored, so the profile is still readable and unchanged in both
  // fields after all the names above.
  EXPECT_EQ(target.Host, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(target.AutoStart, 3);
}

}  // namespace
