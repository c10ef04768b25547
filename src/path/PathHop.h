#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

// One request of a hop in one round, kept for the hop's timeline.
struct THopSample {
  uint64_t Round = 0;
  int64_t TimeUtcUs = 0;      // when the request went out
  int64_t RttUs = -1;         // -1: lost
  int32_t AddressIndex = -1;  // into THopBooks::Addresses(); -1: lost
};

// An address that answered a hop.
struct THopAddress {
  QString Address;
  QString Name;  // its reverse name, once looked up; empty until then or when it has none
  uint64_t Answers = 0;
  int64_t LastRttUs = -1;
  uint64_t LastRound = 0;  // the round it last answered in
};

// The figures of one hop of a path: requests, losses, round-trip times in µs, who answered and
// how often, and its recent requests. Plain values, no events: the path's books feed it.
class THopBooks {
public:
  // Requests kept for the timeline: ten minutes at one round a second.
  static constexpr size_t RecentCapacity = 600;

  void AddAnswer(uint64_t round, int64_t timeUtcUs, const QString& address, int64_t rttUs);
  void AddLoss(uint64_t round, int64_t timeUtcUs);

  uint64_t Sent() const { return FSent; }
  uint64_t Lost() const { return FLost; }
  uint64_t Answered() const { return FSent - FLost; }
  double LossPercent() const
  {
    return FSent == 0 ? 0 : 100.0 * static_cast<double>(FLost) / static_cast<double>(FSent);
  }
  // Round-trip times in µs; -1 before the first answer.
  int64_t LastUs() const { return FLastUs; }
  int64_t BestUs() const { return FBestUs; }
  int64_t WorstUs() const { return FWorstUs; }
  double AverageUs() const { return Answered() == 0 ? -1 : FMean; }
  // The population standard deviation of the answers' round-trip times; 0 below two answers.
  double StdDevUs() const;
  // RTP's interarrival jitter estimate over the answers in the order they came
  // (J += (|D| - J) / 16, D the difference of two successive round-trip times).
  double JitterUs() const { return FJitterUs; }

  // Every address that answered, in the order first seen, with its share of the answers.
  const std::vector<THopAddress>& Addresses() const { return FAddresses; }
  double Share(size_t index) const;
  // The address of the latest answer; empty before the first.
  QString LastAddress() const;
  void SetName(const QString& address, const QString& name);

  // Requests of the recent rounds, oldest first.
  const std::deque<THopSample>& Recent() const { return FRecent; }
  // Requests and losses among the last `window` requests.
  void RecentLoss(size_t window, uint64_t& sent, uint64_t& lost) const;

  // Whether the hop's losses are judged its router's own limit on answers, not loss on the path.
  bool RateLimited() const { return FRateLimited; }
  void SetRateLimited(bool value) { FRateLimited = value; }

private:
  void Keep(const THopSample& sample);

  uint64_t FSent = 0;
  uint64_t FLost = 0;
  int64_t FLastUs = -1;
  int64_t FBestUs = -1;
  int64_t FWorstUs = -1;
  double FMean = 0;  // running mean and sum of squared deviations (Welford)
  double FM2 = 0;
  double FJitterUs = 0;
  int32_t FLastAddress = -1;
  bool FRateLimited = false;
  std::vector<THopAddress> FAddresses;
  std::deque<THopSample> FRecent;
};
