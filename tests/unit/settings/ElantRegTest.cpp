/*
 * Runs the built elant-reg tool as a child process against a store in a temporary folder and
 * judges it by exit code, output and the files it leaves. RunTool starts the tool for the fixture
 * helpers and for TAsNobody, which brings a store, a copy of the tool and a user switch of its
 * own. Since each call is a new process, the steps of a test share state through the disk alone.
 * Wrong arguments are rows of a table fed to one parameterized test. Checks that need root, a
 * mount or another user skip themselves where that is not possible.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The short root name goes in, but the tool prints the long one, so the expected output spells out
// HKEY_LOCAL_MACHINE.
const QString Lab = QStringLiteral("HKLM\\Software\\Hollin\\Elant\\Profiles\\lab");

// ExitCode stays -1 when the program did not start, crashed or ran out of time, so a check for
// exactly 0 or 1 fails then.
struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

QString ToolPath()
{
  // With the variable unset the path is /tools/elant-reg; if nothing can be started there, the run
  // reports -1.
  return qEnvironmentVariable("ELANT_BINARY_DIR") + QStringLiteral("/tools/elant-reg");
}

// Runs a program with the store in folder; prefix (e.g. setpriv ...) runs it as another user.
TRun RunTool(const QString& folder, const QStringList& args, const QStringList& prefix = {},
             const QString& tool = ToolPath())
{
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set in the child's environment only, so the test process keeps its own and runs with different
  // folders do not disturb each other.
  env.insert(QStringLiteral("ELANT_REGISTRY_DIR"), folder);
  p.setProcessEnvironment(env);
  if (prefix.isEmpty()) {
    p.start(tool, args);
  } else {
    // The prefix's first word becomes the program and the tool moves into its arguments: {setpriv,
    // --reuid=nobody} with {query, K} runs "setpriv --reuid=nobody elant-reg query K".
    p.start(prefix[0], prefix.mid(1) + QStringList{tool} + args);
  }
  // Ends the child's standard input: a tool that asks for a yes then reads the end of input
  // instead of waiting for the timeout.
  p.closeWriteChannel();
  TRun run;
  // After a minute without an end, or a death by signal, the output is not collected and both
  // texts stay empty.
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return run;
  run.ExitCode = p.exitCode();
  run.Out = QString::fromUtf8(p.readAllStandardOutput());
  run.Err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

// Every test gets a new fixture object and with it an empty store folder, which also holds the
// .reg files and is removed at the end.
class ElantReg : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  TRun Reg(const QStringList& args) { return RunTool(FDir.path(), args); }
  // For steps that must succeed. The assertion returns from this helper only, so the test itself
  // goes on after a failure.
  void Ok(const QStringList& args)
  {
    const TRun run = Reg(args);
    ASSERT_EQ(run.ExitCode, 0) << args.join(' ').toStdString() << "\n" << run.Err.toStdString();
  }
  // Gives the raw bytes, so comparing two exports also compares byte order mark and line ends. /y
  // lets a second export replace the file; a file that cannot be opened gives an empty array.
  QByteArray Export(const QString& key, const QString& name)
  {
    const QString file = FDir.filePath(name);
    Ok({"export", key, file, "/y"});
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }

  QTemporaryDir FDir;
};

// Walks a profile from creation to deletion and covers both switch signs, type names in either
// case, and decimal and hex numbers.
TEST_F(ElantReg, CreatesAndShowsAProfile)
{
  Ok({"add", Lab, "/v", "HostName", "/t", "REG_SZ", "/d", "127.0.0.1"});
  Ok({"add", Lab, "/v", "Size", "/t", "REG_DWORD", "/d", "100"});
  // 0x1F4 is 500; the query prints it back as 0x1f4, in lower case and without leading zeros.
  Ok({"add", Lab, "-v", "Interval", "-t", "reg_dword", "-d", "0x1F4"});
  // The long root name must reach the same store as HKLM, or the new key would not show up below
  // Lab in the query.
  Ok({"add", "HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\lab\\deeper"});
  const TRun query = Reg({"query", Lab});
  ASSERT_EQ(query.ExitCode, 0) << query.Err.toStdString();
  EXPECT_TRUE(query.Out.contains("HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\lab\n"))
      << query.Out.toStdString();
  EXPECT_TRUE(query.Out.contains("    HostName    REG_SZ    127.0.0.1\n")) << query.Out.toStdString();
  EXPECT_TRUE(query.Out.contains("    Size    REG_DWORD    0x64\n"));
  EXPECT_TRUE(query.Out.contains("    Interval    REG_DWORD    0x1f4\n"));
  EXPECT_TRUE(query.Out.contains("Profiles\\lab\\deeper\n"));
  // Value names match without regard to case: "size" finds "Size".
  const TRun one = Reg({"query", Lab, "/v", "size"});
  EXPECT_TRUE(one.Out.contains("Size    REG_DWORD") && !one.Out.contains("HostName")) << one.Out.toStdString();

  // Standard input is closed and /f is absent, so no consent can arrive and the old value has to
  // stay.
  EXPECT_NE(Reg({"add", Lab, "/v", "Size", "/t", "REG_DWORD", "/d", "5"}).ExitCode, 0) << "overwrite needs /f or a yes";
  Ok({"delete", Lab, "/v", "Size", "/f"});
  EXPECT_NE(Reg({"query", Lab, "/v", "Size"}).ExitCode, 0);
  // Deleting a key takes its whole subtree along, so the profile four levels down is gone too.
  Ok({"delete", "HKLM\\Software", "/f"});
  EXPECT_NE(Reg({"query", Lab}).ExitCode, 0);
}

TEST_F(ElantReg, ExportImportExportGivesTheSameText)
{
  Ok({"add", Lab, "/v", "HostName", "/d", "127.0.0.1"});
  // The largest 64-bit number, 2^64 - 1, which a signed or floating point step on the way would
  // spoil.
  Ok({"add", Lab, "/v", "Q", "/t", "REG_QWORD", "/d", "18446744073709551615"});
  // /s names the separator, so this stores the two strings "a" and "b".
  Ok({"add", Lab, "/v", "M", "/t", "REG_MULTI_SZ", "/d", "a,b", "/s", ","});
  // Two hex digits make a byte: 200 digits store 100 bytes of 0xFF.
  Ok({"add", Lab, "/v", "B", "/t", "REG_BINARY", "/d", QString(200, 'f')});
  Ok({"add", Lab, "/v", "N", "/t", "REG_NONE"});
  // /ve writes the key's unnamed default value. The backslash and the quotes in the data have to
  // survive quoting in the export file.
  Ok({"add", Lab + "\\sub", "/ve", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\x \"q\""});
  Ok({"add", "HKLM\\Software\\Hollin\\Elant\\Profiles\\other", "/v", "AutoStart", "/t", "REG_DWORD", "/d", "3"});
  const QByteArray first = Export("HKLM\\Software", "first.reg");
  // The byte order mark of little-endian UTF-16.
  ASSERT_TRUE(first.startsWith("\xFF\xFE"));

  // Emptied first, so the second export can only hold what the import brought back.
  Ok({"delete", "HKLM\\Software", "/f"});
  Ok({"import", Path("first.reg")});
  EXPECT_EQ(Export("HKLM\\Software", "second.reg"), first);
}

// The file opens with a section that deletes all of Software, and its only bad value comes last. A
// tool that applied sections while reading would have lost "keep" before it met the error.
TEST_F(ElantReg, ImportOfABadFileChangesNothingAndNamesTheLine)
{
  Ok({"add", Lab, "/v", "HostName", "/d", "keep"});
  const QByteArray before = Export("HKLM", "before.reg");
  QFile bad(Path("bad.reg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[-HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\New]\r\n"
      "\"HostName\"=\"changed\"\r\n"
      "\"Size\"=dword:nothex\r\n");
  bad.close();
  const TRun run = Reg({"import", Path("bad.reg")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Err.contains("line 7")) << run.Err.toStdString();
  EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
  EXPECT_EQ(Export("HKLM", "after.reg"), before);
}

// Unlike the tool's own UTF-16 exports, this file is UTF-8 with a byte order mark and plain LF
// line ends.
TEST_F(ElantReg, ImportsUtf8FilesFromElsewhere)
{
  QFile file(Path("utf8.reg"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "\xEF\xBB\xBFWindows Registry Editor Version "
      "5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\caf\xC3\xA9]\n"
      "\"HostName\"=\"127.0.0.1\"\n\"Size\"=dword:00000040\n");
  file.close();
  Ok({"import", Path("utf8.reg")});
  // The two bytes C3 A9 must have become the one character U+00E9; read as Latin-1 they would give
  // two, and this key would not be found. The dword digits are hex, so 00000040 is 64.
  const TRun run = Reg({"query", QStringLiteral("HKLM\\Software\\Hollin\\Elant\\Profiles\\caf\u00e9"), "/v", "Size"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.contains("0x40"));
}

// A name holding a line break has no form in an export file: the export is refused with the name,
// and no line of it could ever be read back as a section or value of its own.
TEST_F(ElantReg, ExportRefusesNamesWithLineBreaks)
{
  // Written out as it is, this name would close its own section and open one under
  // HKEY_LOCAL_MACHINE. The key path splits at backslashes, so the name with the break, which the
  // error quotes, ends at [HKEY_LOCAL_MACHINE.
  const QString evilKey = "HKCU\\Software\\x]\r\n[HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\evil";
  struct TCase {
    QStringList Add;
    // The name as the error shows it, with each break spelled <CR> or <LF> so that the message
    // stays on one line.
    const char* Named;
  };
  const TCase cases[] = {
      {{"add", evilKey, "/v", "HostName", "/d", "127.0.0.1"}, "x]<CR><LF>[HKEY_LOCAL_MACHINE"},
      {{"add", "HKCU\\Software\\v", "/v", "a\nb", "/d", "c"}, "a<LF>b"},
      {{"add", "HKCU\\Software\\r", "/v", "a\rb", "/d", "c"}, "a<CR>b"},
  };
  for (const TCase& c : cases) {
    // Clears the previous case's name, so each export meets its own bad name only. The result is
    // ignored because the first pass has nothing to delete.
    Reg({"delete", "HKCU\\Software", "/f"});
    Ok(c.Add);
    QFile earlier(Path("user.reg"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // Known content that tells whether a refused export truncated or replaced the file, although
    // /y allowed overwriting.
    earlier.write("earlier");
    earlier.close();
    const TRun run = Reg({"export", "HKCU\\Software", Path("user.reg"), "/y"});
    EXPECT_EQ(run.ExitCode, 1) << c.Named;
    EXPECT_TRUE(run.Err.contains(c.Named)) << run.Err.toStdString();
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier");
    earlier.close();
  }
  Ok({"delete", "HKCU\\Software", "/f"});
  Ok({"add", "HKCU\\Software\\fine", "/v", "n", "/d", "line1\r\nline2"});
  Export("HKCU\\Software", "fine.reg");  // line breaks in data are written as hex
}

// Export writes a regular file or a new path, and nothing else.
TEST_F(ElantReg, ExportRefusesTargetsThatAreNotRegularFiles)
{
  Ok({"add", "HKCU\\Software\\k", "/v", "n", "/d", "x"});
  ASSERT_TRUE(QDir().mkdir(Path("folder")));
  // Opening a pipe for writing waits for a reader, and there is none: a tool that opened it before
  // looking at its type would hang until the timeout.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path("pipe")).constData(), 0600), 0);
  // The link dangles. Writing through it would create elsewhere.reg, which the last check looks
  // for.
  ASSERT_TRUE(QFile::link(Path("elsewhere.reg"), Path("link.reg")));
  QStringList targets{"folder", "pipe", "link.reg"};
  // A device node of our own, as /dev/full is one (root only).
  if (::mknod(QFile::encodeName(Path("full")).constData(), S_IFCHR | 0600, makedev(1, 7)) == 0) targets << "full";
  for (const QString& name : targets) {
    struct stat before {};
    // lstat looks at the link itself; stat would follow it and fail, as its target does not exist.
    ASSERT_EQ(::lstat(QFile::encodeName(Path(name)).constData(), &before), 0);
    const TRun run = Reg({"export", "HKCU\\Software", Path(name), "/y"});
    EXPECT_EQ(run.ExitCode, 1) << name.toStdString();
    EXPECT_TRUE(run.Err.contains("only a regular file or a new path")) << run.Err.toStdString();
    struct stat after {};
    ASSERT_EQ(::lstat(QFile::encodeName(Path(name)).constData(), &after), 0);
    // st_mode holds the file type besides the permissions, so a pipe or link replaced by a regular
    // file shows up here.
    EXPECT_EQ(after.st_mode, before.st_mode) << name.toStdString() << " was replaced";
  }
  EXPECT_FALSE(QFile::exists(Path("elsewhere.reg")));
}

// A disk that fills up during the export: the export fails and the earlier file stays whole.
TEST_F(ElantReg, ExportOntoAFullDiskFailsAndKeepsTheEarlierFile)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  const QString small = Path("small");
  ASSERT_TRUE(QDir().mkdir(small));
  QProcess mount;
  mount.start("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", small});
  if (!mount.waitForFinished(10000) || mount.exitCode() != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Unmounts on each way out of the test, a failed assertion included, and before the fixture
  // removes the folder around the mount. The file object below is declared later and so destroyed
  // earlier, which closes it before the unmount.
  struct TUnmount {
    QString Dir;
    ~TUnmount() { QProcess::execute("umount", {Dir}); }
  } unmount{small};

  Ok({"add", "HKCU\\Software\\k", "/v", "small", "/d", "x"});
  // A short export that fits the 64 KiB, so there is an earlier file to lose.
  Ok({"export", "HKCU\\Software", small + "/user.reg", "/y"});
  QFile earlier(small + "/user.reg");
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  const QByteArray before = earlier.readAll();
  earlier.close();
  // 100000 digits are 50000 bytes. In the export each takes about three characters of two bytes,
  // some 300000 bytes in all, far beyond the mount. The store lies outside it, so adding the value
  // still works.
  Ok({"add", "HKCU\\Software\\k", "/v", "big", "/t", "REG_BINARY", "/d", QString(100000, 'a')});
  const TRun run = Reg({"export", "HKCU\\Software", small + "/user.reg", "/y"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Err.contains("Cannot write")) << run.Err.toStdString();
  EXPECT_FALSE(run.Out.contains("successfully")) << run.Out.toStdString();
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), before);
  // Hidden files are listed too, so a leftover with a leading dot is found.
  EXPECT_EQ(QDir(small).entryList(QDir::Files | QDir::Hidden), QStringList{"user.reg"})
      << "no temporary file left behind";
}

// One row of the table. Name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct TBadArgs {
  const char* Name;
  QStringList Args;
  const char* Message;  // a part of the one error line
};

// Deriving from the fixture gives each row its own empty store, which the check for a missing
// database file relies on.
class ElantRegBadInput : public ElantReg, public testing::WithParamInterface<TBadArgs> {};

TEST_P(ElantRegBadInput, OneMessageAndNothingWritten)
{
  QFile notText(Path("binary.reg"));
  ASSERT_TRUE(notText.open(QIODevice::WriteOnly));
  // The literal is split after \x7F because the E would otherwise be read as another hex digit.
  // The length is given because the data holds NUL bytes, at which a plain C string would end.
  notText.write(QByteArray("\x7F"
                           "ELF\x02\x01\x01\0\0\0",
                           10)
                    .repeated(50));
  notText.close();
  QStringList args = GetParam().Args;
  // The table is built before the fixture's folder exists, so its rows carry $DIR and get the real
  // path here.
  for (QString& a : args) a.replace("$DIR", FDir.path());
  const TRun run = Reg(args);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Err.startsWith("ERROR: ")) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(GetParam().Message)) << run.Err.toStdString();
  EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
  // Not even an empty store may appear: the refusal has to come before the database file is
  // created.
  EXPECT_FALSE(QFile::exists(Path("HKEY_LOCAL_MACHINE.db")));
}

// Limits are tested one past the end: 4294967296 and 0x100000000 are both 2^32,
// 18446744073709551616 is 2^64, and the names have 256 and 16384 characters against limits of 255
// and 16383. The prefix rows allow one 0x, directly followed by digits. /dev/zero never ends, so
// its row passes only if reading stops at a size limit. The rows with $DIR need the replacement
// made in the test body.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ElantRegBadInput,
    testing::Values(
        TBadArgs{"NoArguments", {}, "No operation"}, TBadArgs{"UnknownVerb", {"frobnicate"}, "Unknown operation"},
        TBadArgs{"UnknownRoot", {"add", "HKXY\\a"}, "unknown root"},
        TBadArgs{"BackslashesEatenByTheShell",
                 {"query", "HKLMSoftwareHollinElant"},
                 "Put the key in quotes, e.g. elant-reg query 'HKLM\\Software"},
        TBadArgs{"DwordTooBig", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "REG_DWORD"},
        TBadArgs{"DwordNegative", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "-1"}, "REG_DWORD"},
        TBadArgs{"DwordTwoPrefixes", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "0x0x10"}, "REG_DWORD"},
        TBadArgs{"DwordMixedPrefixes", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "0X0x1f"}, "REG_DWORD"},
        TBadArgs{"DwordBlankInside", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "0x 10"}, "REG_DWORD"},
        TBadArgs{"DwordPrefixOnly", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "0x"}, "REG_DWORD"},
        TBadArgs{"DwordHexTooBig", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "0x100000000"}, "REG_DWORD"},
        TBadArgs{
            "QwordTooBig", {"add", "HKLM\\a", "/v", "x", "/t", "REG_QWORD", "/d", "18446744073709551616"}, "REG_QWORD"},
        TBadArgs{"QwordPlusSign", {"add", "HKLM\\a", "/v", "x", "/t", "REG_QWORD", "/d", "+5"}, "REG_QWORD"},
        TBadArgs{"BadBinary", {"add", "HKLM\\a", "/v", "x", "/t", "REG_BINARY", "/d", "0g"}, "REG_BINARY"},
        TBadArgs{"UnknownType", {"add", "HKLM\\a", "/v", "x", "/t", "REG_FOO"}, "Invalid type"},
        TBadArgs{"LongKeyName", {"add", "HKLM\\" + QString(256, 'k')}, "longer than 255"},
        TBadArgs{"EmptyKeyName", {"add", "HKLM\\a\\\\b"}, "empty name"},
        TBadArgs{"LongValueName", {"add", "HKLM\\a", "/v", QString(16384, 'v')}, "longer than 16383"},
        TBadArgs{"MissingValue", {"add", "HKLM\\a", "/v"}, "needs a value"},
        TBadArgs{"ExtraArgument", {"add", "HKLM\\a", "HKLM\\b"}, "Invalid syntax"},
        TBadArgs{"NotText", {"import", "$DIR/binary.reg"}, "not a text file"},
        TBadArgs{"MissingFile", {"import", "$DIR/none.reg"}, "Cannot read"},
        TBadArgs{"Folder", {"import", "$DIR"}, "Cannot read"},
        TBadArgs{"EndlessDevice", {"import", "/dev/zero"}, "too large"},
        TBadArgs{"MissingKey", {"query", "HKLM\\none"}, "unable to find"},
        TBadArgs{"DeleteRoot", {"delete", "HKLM", "/f"}, "root key"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Both answers belong on standard output, with standard error left empty.
TEST_F(ElantReg, HelpAndVersionSucceed)
{
  const TRun run = Reg({"--help"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Out.contains("elant-reg add"));
  EXPECT_TRUE(run.Err.isEmpty());
  const TRun version = Reg({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_TRUE(QRegularExpression("^elant-reg \\(Echolant\\) \\d+\\.\\d+(\\.\\d+)*\n$").match(version.Out).hasMatch())
      << version.Out.toStdString();
  EXPECT_TRUE(version.Err.isEmpty());
}

// A store folder and a copy of the tool that the unprivileged user nobody can reach whatever the
// build tree's permissions, for checks run as that user; Skip says why they cannot run.
struct TAsNobody {
  // Leaves at the first obstacle and puts the reason into Skip. Tests must look at Skip before
  // anything else, since Store, Tool and Prefix may still be empty.
  TAsNobody()
  {
    if (geteuid() != 0) {
      Skip = "needs root to run the check as the unprivileged user nobody";
      return;
    }
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty()) {
      Skip = "setpriv (util-linux) is not installed";
      return;
    }
    Store = Shared.filePath("store");
    Tool = Shared.filePath("elant-reg");
    if (!Shared.isValid() || !QDir().mkdir(Store) || !QFile::copy(ToolPath(), Tool)) {
      Skip = "cannot set up the shared folder";
      return;
    }
    // A temporary folder is created for its owner alone. 0755 lets other users enter it, read the
    // store and run the copy, but not write.
    for (const QString& path : {Shared.path(), Store, Tool}) ::chmod(QFile::encodeName(path).constData(), 0755);
    // The groups are dropped along with the user; otherwise root's group memberships could still
    // grant access.
    Prefix = QStringList{setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    // A trial run, because user and group names differ between systems and the copied tool may not
    // start for this user.
    const TRun probe = Run({"--help"});
    if (probe.ExitCode != 0) Skip = "cannot run as nobody: " + probe.Err.toStdString();
  }
  TRun Run(const QStringList& args) const { return RunTool(Store, args, Prefix, Tool); }
  TRun RunAsRoot(const QStringList& args) const { return RunTool(Store, args, {}, Tool); }

  QTemporaryDir Shared{QDir::tempPath() + "/elant-ro-XXXXXX"};
  QString Store, Tool;
  QStringList Prefix;
  std::string Skip;
};

// The machine's root, written by root, is readable but not writable for an ordinary user.
TEST_F(ElantReg, MachineRootIsReadOnlyForAnOrdinaryUser)
{
  const TAsNobody nobody;
  if (!nobody.Skip.empty()) GTEST_SKIP() << nobody.Skip;
  ASSERT_EQ(nobody.RunAsRoot({"add", Lab, "/v", "HostName", "/d", "127.0.0.1"}).ExitCode, 0);
  ASSERT_EQ(nobody.RunAsRoot({"add", "HKCU\\Software", "/v", "x", "/d", "y"}).ExitCode, 0);

  const TRun read = nobody.Run({"query", Lab});
  EXPECT_EQ(read.ExitCode, 0) << read.Err.toStdString();
  EXPECT_TRUE(read.Out.contains("127.0.0.1"));
  // One write of each kind: overwriting a value, adding a key, deleting a key, deleting a value.
  // /f is given wherever consent could be asked for, so the refusal comes from the access rights.
  for (const QStringList& write :
       {QStringList{"add", Lab, "/v", "HostName", "/d", "evil", "/f"}, QStringList{"add", "HKLM\\New"},
        QStringList{"delete", Lab, "/f"}, QStringList{"delete", Lab, "/v", "HostName", "/f"}}) {
    const TRun run = nobody.Run(write);
    EXPECT_EQ(run.ExitCode, 1) << write.join(' ').toStdString();
    EXPECT_TRUE(run.Err.startsWith("ERROR: Access is denied. (" + nobody.Store +
                                   "/HKEY_LOCAL_MACHINE.db is read-only for this user; "
                                   "run as root to change machine-wide settings)"))
        << run.Err.toStdString();
  }
  // Read back as root, so the check sees the store itself, whatever the other user was shown.
  const TRun after = nobody.RunAsRoot({"query", Lab});
  EXPECT_TRUE(after.Out.contains("127.0.0.1")) << after.Out.toStdString();
  EXPECT_FALSE(after.Out.contains("evil"));
}

// A writer killed inside its transaction leaves its rollback journal behind. Users who may not
// write the file cannot roll it back, yet they still read the last committed settings.
TEST_F(ElantReg, JournalOfAKilledWriterDoesNotLockReadersOut)
{
  const TAsNobody nobody;
  if (!nobody.Skip.empty()) GTEST_SKIP() << nobody.Skip;
  ASSERT_EQ(nobody.RunAsRoot({"add", Lab, "/v", "HostName", "/d", "127.0.0.1"}).ExitCode, 0);
  const QByteArray file = QFile::encodeName(nobody.Store + "/HKEY_LOCAL_MACHINE.db");
  // The writer must be a process of its own: SIGKILL gives SQLite no chance to roll back or to
  // remove the journal.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // With a cache of one page, the 100000-byte blobs spill into the database file before any
    // commit, and SQLite has to write the old pages to the journal first. The transaction is never
    // committed.
    sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN IMMEDIATE; UPDATE vals SET data=zeroblob(100000);", nullptr, nullptr,
                 nullptr);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  // Once the writer has been waited for it is dead and its file locks are gone, so the reads below
  // meet only the journal.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  // Without a filled journal the reads below would prove nothing.
  ASSERT_GT(QFileInfo(nobody.Store + "/HKEY_LOCAL_MACHINE.db-journal").size(), 0) << "no journal was left behind";

  // The unprivileged read comes first: root may write the file, so its query can roll the journal
  // back and clear it away.
  const TRun read = nobody.Run({"query", Lab});
  EXPECT_EQ(read.ExitCode, 0) << read.Err.toStdString();
  EXPECT_TRUE(read.Out.contains("HostName    REG_SZ    127.0.0.1")) << read.Out.toStdString();
  const TRun owner = nobody.RunAsRoot({"query", Lab});
  EXPECT_TRUE(owner.Out.contains("HostName    REG_SZ    127.0.0.1")) << owner.Out.toStdString();
}

}  // namespace
