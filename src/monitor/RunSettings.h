#pragma once

#include <QString>
#include <cstdint>

// How Start reads the size and interval boxes.

// The packet size in bytes: the text as a number (64 when it is none), its low 16 bits, held
// within 16..8196.
uint16_t PingSizeFromText(const QString& text);

// The send interval in ms: the text as a number (1000 when it is none) taken as unsigned 32 bits,
// at least 50.
uint32_t IntervalFromText(const QString& text);

// Seconds without a reply before the note "No Reply Since" shows: ten per whole second of the
// interval, at least 10.
int32_t NoReplyThresholdFor(uint32_t intervalMs);
