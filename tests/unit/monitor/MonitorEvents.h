/*
 * Turns a monitor's signals into plain data that a test can compare once events have been
 * delivered. The constructor connects a lambda to each signal; it appends a short text to the
 * shared trace and, where the signal carries values, a record to a typed list. Nothing is cleared
 * between runs, so a second run's numbers follow the first's, from 0 again.
 */
#pragma once

#include "monitor/Monitor.h"

#include <QObject>
#include <QStringList>
#include <vector>

// Records every event of one monitor: each kind in a list of its own, and all of them in order as
// short texts ("sent 3", "settled 3 lost -1"). Its connections end with it.
class TMonitorEvents : public QObject {
public:
  struct TSettled {
    uint32_t Number;
    bool Replied;
    int32_t Rtt;
    int32_t Status;
  };
  struct TReply {
    uint32_t Number;
    int32_t Rtt;
    // Position in the history when the reply came; a later shift does not update it.
    int32_t Slot;
  };
  struct TOutageEnd {
    double Seconds;
    int64_t Lost;
  };

  // Construct it before Start, which emits the run mark before it returns. Handlers connected
  // later run after these, so they find their event already recorded.
  explicit TMonitorEvents(TMonitor& monitor)
  {
    connect(&monitor, &TMonitor::RunMarked, this, [this] { Trace << "marked"; });
    connect(&monitor, &TMonitor::RunStarted, this, [this] { Trace << "started"; });
    connect(&monitor, &TMonitor::Shifted, this, [this] { Trace << "shifted"; });
    connect(&monitor, &TMonitor::StatisticsChanged, this, [this] { Trace << "statistics"; });
    connect(&monitor, &TMonitor::Stopped, this, [this] { Trace << "stopped"; });
    connect(&monitor, &TMonitor::RequestSent, this, [this](uint32_t number) {
      Sent.push_back(number);
      Trace << QStringLiteral("sent %1").arg(number);
    });
    connect(&monitor, &TMonitor::ReplyReceived, this, [this](const TPingData& reply, int32_t slot) {
      Replies.push_back({reply.ID, reply.RTT, slot});
      Trace << QStringLiteral("reply %1").arg(reply.ID);
    });
    connect(&monitor, &TMonitor::RequestSettled, this,
            [this](uint32_t number, bool replied, int32_t rtt, int32_t status) {
              Settled.push_back({number, replied, rtt, status});
              // The trace shows the time for a reply and the status for a loss: request 1 timing
              // out gives "settled 1 lost 11010".
              Trace << (replied ? QStringLiteral("settled %1 replied %2").arg(number).arg(rtt)
                                : QStringLiteral("settled %1 lost %2").arg(number).arg(status));
            });
    connect(&monitor, &TMonitor::SendFailed, this, [this](uint32_t number, const QString& message) {
      Failed.push_back(number);
      FailureMessages << message;
      Trace << QStringLiteral("failed %1").arg(number);
    });
    connect(&monitor, &TMonitor::OutageBegan, this, [this](TDateTime since) {
      OutagesBegan.push_back(since);
      Trace << "outage began";
    });
    connect(&monitor, &TMonitor::OutageEnded, this, [this](double seconds, int64_t lost) {
      OutagesEnded.push_back({seconds, lost});
      // The duration stays out of the trace because it varies with the clock, which would break
      // exact comparisons.
      Trace << QStringLiteral("outage ended %1").arg(lost);
    });
  }

  QStringList Trace;
  std::vector<uint32_t> Sent;
  std::vector<TReply> Replies;
  std::vector<TSettled> Settled;
  std::vector<uint32_t> Failed;
  // Parallel to Failed: the same index is the same failure.
  QStringList FailureMessages;
  std::vector<TDateTime> OutagesBegan;
  std::vector<TOutageEnd> OutagesEnded;
};
