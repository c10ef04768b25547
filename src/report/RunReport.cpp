#include "report/RunReport.h"

#include "echo/MyTime.h"
#include "echo/Ping.h"
#include "monitor/Monitor.h"

void TRunReport::Watch(TMonitor& monitor)
{
  TMonitor* m = &monitor;
  QObject::connect(m, &TMonitor::RunStarted, m, [this, m] { RunStarted(m->Host()); });
  QObject::connect(m, &TMonitor::RequestSent, m, [this, m](uint32_t number) { RequestSent(*m->Ping(), number); });
  // The monitor judges outages; the notices word its judgement.
  QObject::connect(m, &TMonitor::OutageBegan, m, [this](TDateTime since) { Notifier.OutageBegan(since); });
  QObject::connect(m, &TMonitor::OutageEnded, m,
                   [this](double seconds, int64_t lost) { Notifier.OutageEnded(seconds, lost); });
  QObject::connect(m, &TMonitor::ReplyReceived, m, [this](const TPingData& reply, int32_t) { ReplyReceived(reply); });
  QObject::connect(m, &TMonitor::RequestSettled, m, [this](uint32_t number, bool replied, int32_t, int32_t) {
    if (!replied) Recorder.RequestLost(number);
  });
  QObject::connect(m, &TMonitor::Stopped, m, [this] { RunStopped(); });
}

void TRunReport::RunStarted(const QString& host)
{
  Notifier.RunStarted(host);
  Recorder.RunStarted(host);
}

void TRunReport::RequestSent(const TPing& ping, uint32_t request)
{
  // The pinger's record holds the time the request went out; a send that failed before making
  // one counts from now.
  const TPingData* record = ping.PingDataList().Count() > 0 ? ping.PingDataList()[ping.PingDataList().Count() - 1]
                                                            : nullptr;
  Recorder.RequestSent(request, record && record->ID == request ? record->Sent : NowUTC());
}

void TRunReport::ReplyReceived(const TPingData& reply)
{
  Recorder.ReplyReceived(reply.ID, reply.RTT);
}

void TRunReport::RunStopped()
{
  Notifier.RunStopped();
}
