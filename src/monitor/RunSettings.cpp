/*
 * Turns settings text into numbers within bounds, replacing unusable input silently, and derives
 * the no-reply threshold.
 */
#include "RunSettings.h"

#include "support/StrToIntDef.h"

uint16_t PingSizeFromText(const QString& text)
{
  uint16_t size = static_cast<uint16_t>(StrToIntDef(text, 64));
  if (size < 16) size = 16;
  if (size > 8196) size = 8196;
  return size;
}

uint32_t IntervalFromText(const QString& text)
{
  uint32_t interval = static_cast<uint32_t>(StrToIntDef(text, 1000));
  if (interval < 50) interval = 50;
  return interval;
}

int32_t NoReplyThresholdFor(uint32_t intervalMs)
{
  // Dividing first drops part seconds: 2500 ms gives 20, 999 ms gives 0.
  const int32_t threshold = static_cast<int32_t>((intervalMs / 1000) * 10);
  return threshold < 10 ? 10 : threshold;
}
