// The main window's wiring of outage notices and the record file: its File menu, the stored
// setting, the command line's --record and the hooks in a run.
#include "../../gui/FormTest.h"
#include "settings/MyReg.h"
#include "settings/WinReg.h"
#include "support/MessageBox.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Collects the notices of the form under test as "summary|body" strings, so a test can count and
// compare them.
class ReportFormTest : public TFormTest {
protected:
  // Hides the base class's version so that a second form made in the same test is hooked too.
  // Notices is not cleared here: its count runs on from one form to the next.
  TPingFormProbe MakeForm(const QStringList& arguments = {})
  {
    TFormTest::MakeForm(arguments);
    Probe().Report().Notifier.OnNotify = [this](const QString& summary, const QString& body) {
      Notices << summary + u'|' + body;
    };
    return Probe();
  }
  QStringList FileMenu()
  {
    QStringList texts;
    for (QAction* action : Probe().File1()->actions())
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
  }
  QStringList FileLines(const QString& path)
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Drops the empty string behind the last line feed, so the size is the number of lines. Blank
    // lines inside the file vanish as well.
    lines.removeAll(QString());
    return lines;
  }

  QStringList Notices;
};

TEST_F(ReportFormTest, FileMenuHoldsRecordAndNotifyAboveASeparatedExit)
{
  const TPingFormProbe f = MakeForm();
  EXPECT_EQ(FileMenu(), QStringList({"&Record to File…", "&Notify on Outage", "-", "&History…", "&Alerts…",
                                     "Open &Board", "Trace &Path", "-", "E&xit"}));
  EXPECT_TRUE(f.NotifyButton()->isCheckable());
  EXPECT_TRUE(f.NotifyButton()->isChecked()) << "a missing setting means on";
}

TEST_F(ReportFormTest, NotifyOnOutageIsStoredPerUserAsADword)
{
  const TPingFormProbe f = MakeForm();
  f.NotifyButton()->trigger();
  EXPECT_FALSE(f.NotifyButton()->isChecked());
  // The default 7 is neither 0 nor 1, so a value that was never stored cannot pass for a stored
  // one.
  EXPECT_EQ(ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("NotifyOnOutage"), 7), 0);
  EXPECT_EQ(ReadRegString(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("NotifyOnOutage")), "") << "not text";
  // A new form must start from the stored 0. From here on the test goes through Probe(), which
  // belongs to the new form, and no longer through f.
  EXPECT_FALSE(MakeForm().NotifyButton()->isChecked());
  Probe().NotifyButton()->trigger();
  EXPECT_EQ(ReadRegInteger(HKEY_CURRENT_USER, SettingsKey, QStringLiteral("NotifyOnOutage"), 7), 1);
  EXPECT_TRUE(MakeForm().NotifyButton()->isChecked());
}

TEST_F(ReportFormTest, ARunTellsOfItsOutageAndOfTheReturnOfReplies)
{
  const TPingFormProbe f = MakeForm();
  StartWith("outage.example");
  Pinger().Reply(0, 3);
  f.Timer1Timer();
  EXPECT_TRUE(Notices.isEmpty());
  // Eleven seconds without a reply: the note appears on the next tick, and the notice with it.
  f.History().LastPacketReceived -= 11 / SecsPerDay;
  f.Timer1Timer();
  // A second tick within the same outage must not add another notice.
  f.Timer1Timer();
  ASSERT_EQ(Notices.size(), 1);
  f.PresentFrame();
  EXPECT_TRUE(f.LastSentLabel()->text().contains("No Reply Since"));
  // The expected time is taken from the shifted LastPacketReceived, so it names the moment of the
  // last reply and not that of the notice.
  EXPECT_EQ(Notices[0], "Echolant: outage.example|No reply since " +
                            DateTimeToQt(f.History().LastPacketReceived).toString("HH:mm:ss"));
  // Request 0 had its reply before the outage, so a reply to request 3 leaves 1 and 2 as the two
  // lost ones.
  Pinger().Reply(3, 5);
  ASSERT_EQ(Notices.size(), 2);
  EXPECT_TRUE(Notices[1].startsWith("Echolant: outage.example|Replies again after 11 s; 2 requests lost"))
      << Notices[1].toStdString();
}

TEST_F(ReportFormTest, AStoppedRunAndASwitchedOffSettingSendNothing)
{
  const TPingFormProbe f = MakeForm();
  StartWith("quiet.example");
  // The time is counted in days, so this moves the last reply back by eleven seconds and spares
  // the test the wait.
  f.History().LastPacketReceived -= 11 / SecsPerDay;
  f.Timer1Timer();
  ASSERT_EQ(Notices.size(), 1);
  // The outage is still open at this point: unless the stop ends it, the late reply would bring
  // the notice that replies are back.
  f.StopClick();
  Pinger().Reply(1, 5);  // a reply still in flight at the stop
  EXPECT_EQ(Notices.size(), 1);

  f.NotifyButton()->trigger();  // off
  StartWith("quiet.example");
  f.History().LastPacketReceived -= 11 / SecsPerDay;
  f.Timer1Timer();
  Pinger().Reply(1, 5);
  // The same steps gave a notice in the first run; with the setting off neither the outage nor the
  // reply may add to that one.
  EXPECT_EQ(Notices.size(), 1);
}

TEST_F(ReportFormTest, RecordOptionRecordsEveryRequestOfTheRun)
{
  const QString path = StoreDir.filePath("run.csv");
  const TPingFormProbe f = MakeForm({"--record", path, "-h:rec.example"});
  EXPECT_EQ(f.RecordButton()->text(), "Stop &Recording");
  EXPECT_EQ(f.HostName()->currentText(), "rec.example") << "the other switches still apply";
  f.StartClick();
  f.Timer1Timer();
  // Request 1 is answered before request 0, and the lines below follow the order of the replies,
  // not that of the sending.
  Pinger().Reply(1, 12);
  Pinger().Reply(0, 30);
  const QStringList lines = FileLines(path);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], "sent_utc,host,request,status,rtt_ms");
  // The start of the line is its send time, which differs from run to run, so the check begins at
  // the Z that ends it.
  EXPECT_TRUE(lines[1].endsWith("Z,rec.example,1,reply,12")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith("Z,rec.example,0,reply,30")) << lines[2].toStdString();

  f.RecordButton()->trigger();  // Stop Recording
  EXPECT_EQ(f.RecordButton()->text(), "&Record to File…");
  // The run goes on after the recording has stopped: request 2 gets its reply but no line.
  f.Timer1Timer();
  Pinger().Reply(2, 12);
  EXPECT_EQ(FileLines(path).size(), 3);
  EXPECT_TRUE(Boxes.isEmpty());
}

TEST_F(ReportFormTest, TheMenuAsksForAFileAndReportsOneThatCannotBeOpened)
{
  const TPingFormProbe f = MakeForm();
  const QString bad = StoreDir.filePath("missing/run.csv");
  // Takes the place of the file dialog. The hook belongs to the class rather than to f, and this
  // lambda refers to a local; the last one set in this test captures nothing.
  TPingFormProbe::ChooseRecordFile() = [&](QWidget*) { return bad; };
  f.RecordButton()->trigger();
  EXPECT_EQ(Boxes, QStringList({"Error|Cannot record to \"" + bad + "\": No such file or directory."}));
  EXPECT_EQ(f.RecordButton()->text(), "&Record to File…");

  const QString good = StoreDir.filePath("run.csv");
  TPingFormProbe::ChooseRecordFile() = [&](QWidget*) { return good; };
  f.RecordButton()->trigger();
  EXPECT_EQ(f.RecordButton()->text(), "Stop &Recording");
  // The header is in the file as soon as it is opened, before any run starts.
  EXPECT_EQ(FileLines(good), QStringList({"sent_utc,host,request,status,rtt_ms"}));

  TPingFormProbe::ChooseRecordFile() = [](QWidget*) { return QString(); };  // dialog cancelled
  f.RecordButton()->trigger();                                              // stops
  f.RecordButton()->trigger();                                              // asks, and nothing happens
  EXPECT_EQ(f.RecordButton()->text(), "&Record to File…");
  // The one box is that of the failed opening; a cancelled dialog is not an error.
  EXPECT_EQ(Boxes.size(), 1);
}

TEST_F(ReportFormTest, RecordOptionWithoutAFileIsAnError)
{
  // The option stands last, so no value follows it. The form is made all the same and shows the
  // error in a box.
  MakeForm({"-h:x", "--record"});
  EXPECT_EQ(Boxes, QStringList({"Error|The option --record needs the name of a file to record to."}));
  EXPECT_EQ(Probe().RecordButton()->text(), "&Record to File…");
}

}  // namespace
