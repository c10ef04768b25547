#include "report/RequestRecorder.h"

#include "echo/Probe.h"
#include "history/HistoryTime.h"
#include "report/RecordFile.h"

TRequestRecorder::TRequestRecorder(QObject* parent) : QObject(parent) {}

TRequestRecorder::~TRequestRecorder()
{
  Close();
}

bool TRequestRecorder::Open(const QString& file, QString& error)
{
  Close();
  FFile = TRecordFile::Open(file, error);
  if (!FFile) return false;
  FFileName = file;
  FFirstRecorded = -1;
  connect(FFile.get(), &TRecordFile::Failed, this, [this](const QString& message) {
    if (OnFailed) OnFailed(message);
  });
  return true;
}

void TRequestRecorder::Close()
{
  if (!FFile) return;
  disconnect(FFile.get(), nullptr, this, nullptr);
  // The last recorder on the file closes it.
  FFile.reset();
}

bool TRequestRecorder::Recording() const
{
  return FFile && !FFile->HasFailed();
}

void TRequestRecorder::RunStarted(const QString& host)
{
  FHost = host;
  FFirstRecorded = -1;
}

void TRequestRecorder::RequestSent(uint32_t request)
{
  if (FFile && FFirstRecorded < 0) FFirstRecorded = request;
}

void TRequestRecorder::Settled(const TProbeCompletion& completion)
{
  // Settled requests of the run come once each; those sent before the file was open have no line.
  if (!Recording() || FFirstRecorded < 0 || completion.Request < static_cast<uint64_t>(FFirstRecorded)) return;
  WriteLine(completion);
}

void TRequestRecorder::WriteLine(const TProbeCompletion& completion)
{
  // The time as the pinger's records keep it (UTC days), so that the text is the same millisecond.
  const TDateTime sent = DateTimeFromUnixUs(completion.SentUtcUs);
  const bool replied = completion.Fate == pf_Reply;
  const QString line = IsoUtcText(sent) + u',' + CsvField(FHost) + u',' + QString::number(completion.Request) + u',' +
                       (replied ? QStringLiteral("reply,") + QString::number(completion.RoundTripMs())
                                : QStringLiteral("timeout,")) +
                       u'\n';
  // A failure is told through the file's Failed; the file stays held until the write returns.
  const std::shared_ptr<TRecordFile> file = FFile;
  file->Write(line.toUtf8());
}
