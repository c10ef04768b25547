#include "TargetSinks.h"

#include "MonitorAlerts.h"
#include "MonitorCounters.h"
#include "history/HistoryStore.h"
#include "monitor/Monitor.h"
#include "report/RunReport.h"

TTargetSinks& TTargetSinks::Attach(TMonitor& monitor, TSinkRequest request)
{
  if (TTargetSinks* sinks = Of(monitor)) return *sinks;
  return *new TTargetSinks(monitor, std::move(request));
}

TTargetSinks* TTargetSinks::Of(const TMonitor& monitor)
{
  return monitor.findChild<TTargetSinks*>(QString(), Qt::FindDirectChildrenOnly);
}

// Each part connects to the monitor's events as it is made here, and Qt calls the receivers of one
// event in the order they were connected: this order is the order they hear of a request.
TTargetSinks::TTargetSinks(TMonitor& monitor, TSinkRequest request)
    : QObject(&monitor), FReport(std::make_unique<TRunReport>())
{
  if (!request.Counters) request.Counters = std::make_shared<THostCounters>();
  FCounting = new TMonitorCounters(monitor, std::move(request.Counters));

  if (request.History) request.History->Watch(monitor);

  TRunReport& report = *FReport;
  report.Notifier.Enabled = request.NotifyOutages;
  report.Notifier.OnNotify = std::move(request.OnOutageNotice);
  report.Recorder.OnFailed = request.OnRecordProblem;
  if (!request.RecordFile.isEmpty()) {
    QString error;
    if (!report.Recorder.Open(request.RecordFile, error) && request.OnRecordProblem) request.OnRecordProblem(error);
  }
  report.Watch(monitor);

  FAlerts = new TMonitorAlerts(monitor, *request.Commands, request.Traces, request.AlertHost);
  FAlerts->Rules = std::move(request.Rules);
  FAlerts->OnNotify = std::move(request.OnAlertNotice);
  FAlerts->OnCrossed = std::move(request.OnAlertCrossed);
}

TTargetSinks::~TTargetSinks() = default;

THostCounters& TTargetSinks::Counters() const
{
  return FCounting->Counters;
}
