#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Lab = QStringLiteral("HKLM\\Software\\Hollin\\Elant\\Profiles\\lab");

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

QString ToolPath()
{
  return qEnvironmentVariable("ELANT_BINARY_DIR") + QStringLiteral("/tools/elant-reg");
}

// Runs a program with the store in folder; prefix (e.g. setpriv ...) runs it as another user.
TRun RunTool(const QString& folder, const QStringList& args, const QStringList& prefix = {}, const QString& tool = ToolPath())
{
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ELANT_REGISTRY_DIR"), folder);
  p.setProcessEnvironment(env);
  if (prefix.isEmpty()) {
    p.start(tool, args);
  } else {
    p.start(prefix[0], prefix.mid(1) + QStringList{tool} + args);
  }
  p.closeWriteChannel();
  TRun run;
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return run;
  run.ExitCode = p.exitCode();
  run.Out = QString::fromUtf8(p.readAllStandardOutput());
  run.Err = QString::fromUtf8(p.readAllStandardError());
  return run;
}

class ElantReg : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
  TRun Reg(const QStringList& args) { return RunTool(FDir.path(), args); }
  void Ok(const QStringList& args)
  {
    const TRun run = Reg(args);
    ASSERT_EQ(run.ExitCode, 0) << args.join(' ').toStdString() << "\n" << run.Err.toStdString();
  }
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

TEST_F(ElantReg, CreatesAndShowsAProfile)
{
  Ok({"add", Lab, "/v", "HostName", "/t", "REG_SZ", "/d", "127.0.0.1"});
  Ok({"add", Lab, "/v", "Size", "/t", "REG_DWORD", "/d", "100"});
  Ok({"add", Lab, "-v", "Interval", "-t", "reg_dword", "-d", "0x1F4"});
  Ok({"add", "HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\lab\\deeper"});
  const TRun query = Reg({"query", Lab});
  ASSERT_EQ(query.ExitCode, 0) << query.Err.toStdString();
  EXPECT_TRUE(query.Out.contains("HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\lab\n")) << query.Out.toStdString();
  EXPECT_TRUE(query.Out.contains("    HostName    REG_SZ    127.0.0.1\n")) << query.Out.toStdString();
  EXPECT_TRUE(query.Out.contains("    Size    REG_DWORD    0x64\n"));
  EXPECT_TRUE(query.Out.contains("    Interval    REG_DWORD    0x1f4\n"));
  EXPECT_TRUE(query.Out.contains("Profiles\\lab\\deeper\n"));
  const TRun one = Reg({"query", Lab, "/v", "size"});
  EXPECT_TRUE(one.Out.contains("Size    REG_DWORD") && !one.Out.contains("HostName")) << one.Out.toStdString();

  EXPECT_NE(Reg({"add", Lab, "/v", "Size", "/t", "REG_DWORD", "/d", "5"}).ExitCode, 0) << "overwrite needs /f or a yes";
  Ok({"delete", Lab, "/v", "Size", "/f"});
  EXPECT_NE(Reg({"query", Lab, "/v", "Size"}).ExitCode, 0);
  Ok({"delete", "HKLM\\Software", "/f"});
  EXPECT_NE(Reg({"query", Lab}).ExitCode, 0);
}

TEST_F(ElantReg, ExportImportExportGivesTheSameText)
{
  Ok({"add", Lab, "/v", "HostName", "/d", "127.0.0.1"});
  Ok({"add", Lab, "/v", "Q", "/t", "REG_QWORD", "/d", "18446744073709551615"});
  Ok({"add", Lab, "/v", "M", "/t", "REG_MULTI_SZ", "/d", "a,b", "/s", ","});
  Ok({"add", Lab, "/v", "B", "/t", "REG_BINARY", "/d", QString(200, 'f')});
  Ok({"add", Lab, "/v", "N", "/t", "REG_NONE"});
  Ok({"add", Lab + "\\sub", "/ve", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\x \"q\""});
  Ok({"add", "HKLM\\Software\\Hollin\\Elant\\Profiles\\other", "/v", "AutoStart", "/t", "REG_DWORD", "/d", "3"});
  const QByteArray first = Export("HKLM\\Software", "first.reg");
  ASSERT_TRUE(first.startsWith("\xFF\xFE"));

  Ok({"delete", "HKLM\\Software", "/f"});
  Ok({"import", Path("first.reg")});
  EXPECT_EQ(Export("HKLM\\Software", "second.reg"), first);
}

TEST_F(ElantReg, ImportOfABadFileChangesNothingAndNamesTheLine)
{
  Ok({"add", Lab, "/v", "HostName", "/d", "keep"});
  const QByteArray before = Export("HKLM", "before.reg");
  QFile bad(Path("bad.reg"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("Windows Registry Editor Version 5.00\r\n\r\n"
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

TEST_F(ElantReg, ImportsUtf8FilesFromElsewhere)
{
  QFile file(Path("utf8.reg"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Hollin\\Elant\\Profiles\\caf\xC3\xA9]\n"
             "\"HostName\"=\"127.0.0.1\"\n\"Size\"=dword:00000040\n");
  file.close();
  Ok({"import", Path("utf8.reg")});
  const TRun run = Reg({"query", QStringLiteral("HKLM\\Software\\Hollin\\Elant\\Profiles\\caf\u00e9"), "/v", "Size"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.contains("0x40"));
}

struct TBadArgs {
  const char* Name;
  QStringList Args;
  const char* Message;  // a part of the one error line
};

class ElantRegBadInput : public ElantReg, public testing::WithParamInterface<TBadArgs> {};

TEST_P(ElantRegBadInput, OneMessageAndNothingWritten)
{
  QFile notText(Path("binary.reg"));
  ASSERT_TRUE(notText.open(QIODevice::WriteOnly));
  notText.write(QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10).repeated(50));
  notText.close();
  QStringList args = GetParam().Args;
  for (QString& a : args) a.replace("$DIR", FDir.path());
  const TRun run = Reg(args);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Err.startsWith("ERROR: ")) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(GetParam().Message)) << run.Err.toStdString();
  EXPECT_EQ(run.Err.count('\n'), 1) << run.Err.toStdString();
  EXPECT_FALSE(QFile::exists(Path("HKEY_LOCAL_MACHINE.db")));
}

INSTANTIATE_TEST_SUITE_P(
  Inputs, ElantRegBadInput,
  testing::Values(TBadArgs{"NoArguments", {}, "No operation"}, TBadArgs{"UnknownVerb", {"frobnicate"}, "Unknown operation"},
                  TBadArgs{"UnknownRoot", {"add", "HKXY\\a"}, "unknown root"},
                  TBadArgs{"DwordTooBig", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"}, "REG_DWORD"},
                  TBadArgs{"DwordNegative", {"add", "HKLM\\a", "/v", "x", "/t", "REG_DWORD", "/d", "-1"}, "REG_DWORD"},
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
                  TBadArgs{"MissingKey", {"query", "HKLM\\none"}, "unable to find"},
                  TBadArgs{"DeleteRoot", {"delete", "HKLM", "/f"}, "root key"}),
  [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST_F(ElantReg, HelpSucceeds)
{
  const TRun run = Reg({"--help"});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Out.contains("elant-reg add"));
  EXPECT_TRUE(run.Err.isEmpty());
}

// The machine's root, written by root, is readable but not writable for an ordinary user.
TEST_F(ElantReg, MachineRootIsReadOnlyForAnOrdinaryUser)
{
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the check as the unprivileged user nobody";
  const QString setpriv = QStandardPaths::findExecutable("setpriv");
  if (setpriv.isEmpty()) GTEST_SKIP() << "setpriv (util-linux) is not installed";

  // A folder and a copy of the tool that nobody can reach whatever the build tree's permissions.
  QTemporaryDir shared(QDir::tempPath() + "/elant-ro-XXXXXX");
  ASSERT_TRUE(shared.isValid());
  const QString store = shared.filePath("store"), tool = shared.filePath("elant-reg");
  ASSERT_TRUE(QDir().mkdir(store));
  ASSERT_TRUE(QFile::copy(ToolPath(), tool));
  ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
  ::chmod(QFile::encodeName(store).constData(), 0755);
  ::chmod(QFile::encodeName(tool).constData(), 0755);
  ASSERT_EQ(RunTool(store, {"add", Lab, "/v", "HostName", "/d", "127.0.0.1"}, {}, tool).ExitCode, 0);
  ASSERT_EQ(RunTool(store, {"add", "HKCU\\Software", "/v", "x", "/d", "y"}, {}, tool).ExitCode, 0);

  const QStringList asNobody{setpriv, "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  const TRun probe = RunTool(store, {"--help"}, asNobody, tool);
  if (probe.ExitCode != 0) GTEST_SKIP() << "cannot run as nobody: " << probe.Err.toStdString();

  const TRun read = RunTool(store, {"query", Lab}, asNobody, tool);
  EXPECT_EQ(read.ExitCode, 0) << read.Err.toStdString();
  EXPECT_TRUE(read.Out.contains("127.0.0.1"));
  for (const QStringList& write : {QStringList{"add", Lab, "/v", "HostName", "/d", "evil", "/f"}, QStringList{"add", "HKLM\\New"},
                                   QStringList{"delete", Lab, "/f"}, QStringList{"delete", Lab, "/v", "HostName", "/f"}}) {
    const TRun run = RunTool(store, write, asNobody, tool);
    EXPECT_EQ(run.ExitCode, 1) << write.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains("Access is denied.")) << run.Err.toStdString();
  }
  const TRun after = RunTool(store, {"query", Lab}, {}, tool);
  EXPECT_TRUE(after.Out.contains("127.0.0.1")) << after.Out.toStdString();
  EXPECT_FALSE(after.Out.contains("evil"));
}

}  // namespace
