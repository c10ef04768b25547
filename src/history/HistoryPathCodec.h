#pragma once

#include "path/PathBooks.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// A path round's requests packed into a few bytes per hop, as the history keeps them: a format
// byte, then per hop 1..N one varint tag ((address index + 1) x 8 + fate; index + 1 = 0 when no
// one answered) and, for an answer, one varint with the round-trip time in µs. Addresses are
// numbered per host in a table of their own, so a hop costs two to four bytes.
namespace HistoryPathCodec {

constexpr uint8_t Format = 1;

// Packs the hops; addressIndex gives the number of an address (interning it when new).
QByteArray Encode(const std::vector<TPathHopResult>& hops, const std::function<int64_t(const QString&)>& addressIndex);

// Unpacks hops packed by Encode; addressOf gives the address of a number (empty when unknown).
// False for bytes that are not such a packing (hops then holds what could be read).
bool Decode(const QByteArray& bytes, const std::function<QString(int64_t)>& addressOf,
            std::vector<TPathHopResult>& hops);

}  // namespace HistoryPathCodec
