#include "HeadlessRunner.h"

#include "AlertAnnounce.h"
#include "EventLine.h"
#include "MonitorAlerts.h"
#include "MonitorCounters.h"
#include "support/ClockNs.h"

#include <QTimer>
#include <algorithm>

struct THeadlessRunner::THostRun {
  THostSpec Wanted;
  std::unique_ptr<TMonitor> Monitor;
  TTargetSinks* Sinks = nullptr;      // the monitor's child
  THostCounters* Counters = nullptr;  // the host's, in FCounters
  THostCounters Reading;              // the counters at the latest summary, or when the run was made
  bool Started = false;
  QString StartFailure;  // why the latest start failed, so a lasting cause is told once
};

THeadlessRunner::THeadlessRunner(TMonitor::TPingFactory pingFactory, QObject* parent)
    : QObject(parent), FPingFactory(std::move(pingFactory)), FCommands(new TAlertCommands(this)),
      FTraces(new TAlertTraces(this)), FSummaryTimer(new QTimer(this))
{
  FCommands->OnProblem = [this](const QString& message) { Problem(message); };
  FTraces->OnTraceStarted = [this](TPathTarget& target, const QString& host, const QString& alert) {
    if (OnPathTrace) OnPathTrace(target, host, alert);
  };
  connect(FSummaryTimer, &QTimer::timeout, this, &THeadlessRunner::SummaryTick);
}

THeadlessRunner::~THeadlessRunner()
{
  StopAll();
}

void THeadlessRunner::SetHosts(const std::vector<THostSpec>& hosts)
{
  if (!FSummaryTimer->isActive()) FSummaryTimer->start(SummaryIntervalMs);
  std::vector<std::unique_ptr<THostRun>> kept;
  for (const THostSpec& wanted : hosts) {
    auto same = std::find_if(FRuns.begin(), FRuns.end(), [&](const auto& run) {
      return run && run->Wanted.Host.compare(wanted.Host, Qt::CaseInsensitive) == 0;
    });
    if (same != FRuns.end()) {
      std::unique_ptr<THostRun> run = std::move(*same);
      // The host as first spelt stays: names differing only in case are one host.
      if (run->Wanted.Size != wanted.Size || run->Wanted.Interval != wanted.Interval) {
        run->Wanted.Size = wanted.Size;
        run->Wanted.Interval = wanted.Interval;
        run->Monitor->Stop();
        StartRun(*run);
      }
      kept.push_back(std::move(run));
      continue;
    }
    auto run = std::make_unique<THostRun>();
    run->Wanted = wanted;
    run->Monitor = std::make_unique<TMonitor>(FPingFactory);
    THostRun* r = run.get();
    TMonitor* m = r->Monitor.get();
    // A host named again after a reload left it out goes on with the counts it had; its first
    // summary counts from now.
    std::shared_ptr<THostCounters>& counters = FCounters[wanted.Host.toCaseFolded()];
    if (!counters) counters = std::make_shared<THostCounters>();
    TSinkRequest request = Sinks;
    request.Counters = counters;
    request.Commands = FCommands;
    request.Traces = FTraces;
    request.AlertHost = wanted.Host;
    request.OnAlertNotice = [this](const QString& summary, const QString& body) {
      if (OnNotify) OnNotify(summary, body);
    };
    request.OnAlertCrossed = [this, r](const TAlertRule& rule, const TAlertCrossing& crossing, const QString& trace) {
      Crossed(*r, rule, crossing, trace);
    };
    r->Sinks = &TTargetSinks::Attach(*m, std::move(request));
    r->Counters = &r->Sinks->Counters();
    r->Counters->StartSummaryWindow();
    r->Reading = *r->Counters;
    r->Sinks->Alerts().SetRules(FRules);
    connect(m, &TMonitor::OutageBegan, this, [this, r](TDateTime since) {
      Line(QStringLiteral("outage-began"), *r, {{QStringLiteral("last_reply"), UtcText(since)}});
    });
    connect(m, &TMonitor::OutageEnded, this, [this, r](double seconds, int64_t lost) {
      Line(QStringLiteral("outage-ended"), *r,
           {{QStringLiteral("seconds"), QString::number(seconds, 'f', 1)},
            {QStringLiteral("lost"), QString::number(lost)}});
    });
    connect(m, &TMonitor::RunStarted, this, [this, r] { RunBegan(*r); });
    connect(m, &TMonitor::StartFailed, this, [this, r](const QString& error) { StartFailed(*r, error); });
    StartRun(*run);
    kept.push_back(std::move(run));
  }
  // What is left was not named again.
  for (auto& run : FRuns)
    if (run) {
      run->Monitor->Stop();
      run->Monitor->TellRequestsSentBeforeStop();
    }
  FRuns = std::move(kept);
  StartWaitingRuns();
}

void THeadlessRunner::StartRun(THostRun& run)
{
  FStarting.push_back(&run);
}

// Hosts of one interval that start together send their first requests in groups of a few, one
// group every 10 ms, the first at once; when that would take longer than the interval, the groups
// grow and spread evenly over it. So many hosts never all send in one burst, where the last ones'
// sends would wait for all the others' and drift with them, and a few hosts still start at once.
// A group rather than a host per place: every wake-up of the sending thread and of the main loop
// costs, and a few sends in a row take far less than a millisecond. A name is looked up on a
// thread of its own (a dead name server holds back this host alone); should its place have passed
// by the time it is known, the host starts at once.
void THeadlessRunner::StartWaitingRuns()
{
  constexpr int64_t GroupSpacingNs = 10'000'000;
  constexpr int64_t GroupSize = 10;
  std::map<uint32_t, std::vector<THostRun*>> byInterval;
  for (THostRun* run : FStarting) byInterval[run->Wanted.Interval].push_back(run);
  FStarting.clear();
  const int64_t now = MonotonicNs();
  for (const auto& [interval, runs] : byInterval) {
    const int64_t intervalNs = int64_t{interval} * 1'000'000;
    const auto n = static_cast<int64_t>(runs.size());
    int64_t groups = (n + GroupSize - 1) / GroupSize;
    int64_t spacingNs = GroupSpacingNs;
    if (groups * GroupSpacingNs > intervalNs) {
      groups = std::max<int64_t>(1, intervalNs / GroupSpacingNs);
      spacingNs = intervalNs / groups;
    }
    const int64_t perGroup = (n + groups - 1) / groups;
    for (int64_t k = 0; k < n; ++k) {
      const int64_t group = k / perGroup;
      const int64_t place = group == 0 ? 0 : now + group * spacingNs;
      THostRun& run = *runs[static_cast<size_t>(k)];
      run.Monitor->StartLookingUp(run.Wanted.Host, run.Wanted.Size, run.Wanted.Interval,
                                  [place] { return place > MonotonicNs() ? place : 0; });
    }
  }
}

void THeadlessRunner::RunBegan(THostRun& run)
{
  run.Started = true;
  if (!run.StartFailure.isNull()) Line(QStringLiteral("started"), run, {});
  run.StartFailure = QString();
}

void THeadlessRunner::StartFailed(THostRun& run, QString error)
{
  run.Started = false;
  if (error.isEmpty()) error = QStringLiteral("the run could not start");
  if (error != run.StartFailure) Line(QStringLiteral("start-failed"), run, {{QStringLiteral("reason"), error}});
  run.StartFailure = error;
}

void THeadlessRunner::SetRules(const std::vector<TAlertRule>& rules)
{
  FRules = rules;
  for (auto& run : FRuns) run->Sinks->Alerts().SetRules(FRules);
}

void THeadlessRunner::StopAll()
{
  FSummaryTimer->stop();
  FTraces->StopAll();
  for (auto& run : FRuns) {
    run->Monitor->Stop();
    // What went out before the stop is counted and written before the program ends.
    run->Monitor->TellRequestsSentBeforeStop();
    run->Monitor->disconnect(this);
    run->Sinks->Counting().StopCounting();
  }
}

void THeadlessRunner::Crossed(const THostRun& run, const TAlertRule& rule, const TAlertCrossing& crossing,
                              const QString& trace)
{
  const QString state = crossing.Raised ? QStringLiteral("raised") : QStringLiteral("cleared");
  std::vector<std::pair<QString, QString>> fields{{QStringLiteral("rule"), rule.Name},
                                                  {QStringLiteral("metric"), AlertMetricName(rule.Metric)},
                                                  {QStringLiteral("value"), AlertNumber(crossing.Value)},
                                                  {QStringLiteral("threshold"), AlertNumber(crossing.Threshold)}};
  if (!trace.isEmpty()) fields.emplace_back(QStringLiteral("trace"), trace);
  Line(QStringLiteral("alert-") + state, run, std::move(fields));
}

void THeadlessRunner::Line(const QString& event, const THostRun& run, std::vector<std::pair<QString, QString>> fields)
{
  if (!OnLine) return;
  fields.insert(fields.begin(),
                {{QStringLiteral("host"), run.Wanted.Host}, {QStringLiteral("address"), run.Monitor->Address()}});
  OnLine(EventLine(event, fields));
}

void THeadlessRunner::Problem(const QString& message)
{
  if (OnProblem) OnProblem(message);
}

void THeadlessRunner::SummaryTick()
{
  WriteSummaries();
  for (auto& run : FRuns)
    if (!run->Started && !run->Monitor->LookingUp()) StartRun(*run);
  StartWaitingRuns();
}

void THeadlessRunner::WriteSummaries()
{
  for (auto& run : FRuns) {
    // The difference of two readings of the host's counters.
    const THostSummary s = SummaryBetween(run->Reading, *run->Counters);
    run->Reading = *run->Counters;
    run->Counters->StartSummaryWindow();
    const uint64_t settled = s.Replies + s.Lost;
    const QString none = QStringLiteral("-");
    Line(QStringLiteral("summary"), *run,
         {{QStringLiteral("sent"), QString::number(s.Sent)},
          {QStringLiteral("replies"), QString::number(s.Replies)},
          {QStringLiteral("lost"), QString::number(s.Lost)},
          {QStringLiteral("loss_pct"), settled ? QString::number(100.0 * s.Lost / settled, 'f', 1) : none},
          {QStringLiteral("rtt_min_ms"), s.Replies ? QString::number(s.RttMinMs) : none},
          {QStringLiteral("rtt_avg_ms"), s.Replies ? QString::number(double(s.RttSumMs) / s.Replies, 'f', 1) : none},
          {QStringLiteral("rtt_max_ms"), s.Replies ? QString::number(s.RttMaxMs) : none},
          {QStringLiteral("jitter_ms"), QString::number(run->Monitor->Jitter(), 'f', 1)}});
  }
}

std::vector<THostSample> THeadlessRunner::Samples() const
{
  std::vector<THostSample> samples;
  samples.reserve(FRuns.size());
  for (const auto& run : FRuns) samples.push_back(SampleOf(run->Wanted.Host, *run->Monitor, *run->Counters));
  return samples;
}

TMonitor* THeadlessRunner::MonitorOf(const QString& host) const
{
  for (const auto& run : FRuns)
    if (run->Wanted.Host.compare(host, Qt::CaseInsensitive) == 0) return run->Monitor.get();
  return nullptr;
}
