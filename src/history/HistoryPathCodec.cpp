/*
 * Packs a round's hops into bytes and reads them back. No hop count is stored: Decode reads until
 * the bytes run out. The time follows a tag only when Answered() is true, so Encode and Decode
 * must agree on that for each hop or the rest is misread.
 */
#include "HistoryPathCodec.h"

#include <algorithm>

namespace {

// Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02.
void PutVarint(QByteArray& out, uint64_t value)
{
  while (value >= 0x80) {
    out.append(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.append(static_cast<char>(value));
}

// False when the bytes end inside a number or a tenth byte still announces another.
bool GetVarint(const QByteArray& in, qsizetype& at, uint64_t& value)
{
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (at >= in.size()) return false;
    const auto byte = static_cast<uint8_t>(in[at++]);
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

constexpr uint64_t FateCount = 5;
constexpr uint64_t TagBase = 8;
static_assert(static_cast<uint64_t>(TPathFate::pf_NotSent) < FateCount && FateCount <= TagBase);

}  // namespace

QByteArray HistoryPathCodec::Encode(const std::vector<TPathHopResult>& hops,
                                    const std::function<int64_t(const QString&)>& addressIndex)
{
  QByteArray out;
  out.reserve(1 + static_cast<qsizetype>(hops.size()) * 4);
  out.append(static_cast<char>(Format));
  for (const TPathHopResult& hop : hops) {
    const uint64_t address = hop.Address.isEmpty() ? 0 : static_cast<uint64_t>(addressIndex(hop.Address)) + 1;
    // Address number 2 with fate 1 gives (2 + 1) * 8 + 1 = 25; Decode takes 25 % 8 = 1 and 25 / 8
    // - 1 = 2.
    PutVarint(out, address * TagBase + static_cast<uint64_t>(hop.Fate));
    // A negative time is stored as 0; cast to unsigned it would exceed INT64_MAX, which Decode
    // refuses.
    if (hop.Answered()) PutVarint(out, static_cast<uint64_t>(std::max<int64_t>(hop.RttUs, 0)));
  }
  return out;
}

bool HistoryPathCodec::Decode(const QByteArray& bytes, const std::function<QString(int64_t)>& addressOf,
                              std::vector<TPathHopResult>& hops)
{
  hops.clear();
  if (bytes.isEmpty() || static_cast<uint8_t>(bytes[0]) != Format) return false;
  qsizetype at = 1;
  while (at < bytes.size()) {
    uint64_t tag = 0;
    if (!GetVarint(bytes, at, tag) || tag % TagBase >= FateCount) return false;
    TPathHopResult hop;
    hop.Fate = static_cast<TPathFate>(tag % TagBase);
    if (const uint64_t address = tag / TagBase; address > 0) hop.Address = addressOf(static_cast<int64_t>(address - 1));
    if (hop.Answered()) {
      uint64_t rtt = 0;
      if (!GetVarint(bytes, at, rtt) || rtt > INT64_MAX) return false;
      hop.RttUs = static_cast<int64_t>(rtt);
    }
    hops.push_back(hop);
  }
  return true;
}
