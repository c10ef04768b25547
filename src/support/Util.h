#pragma once

#include <QChar>
#include <cstdint>

// Lower, raise or add to a signed 32-bit variable (signed comparisons).
inline void UpdateMin(int32_t& variable, int32_t value)
{
  if (value < variable) variable = value;
}

inline void UpdateMax(int32_t& variable, int32_t value)
{
  if (value > variable) variable = value;
}

// Adds with 32-bit wrap-around, never undefined behaviour.
inline void IncBy(int32_t& variable, int32_t amount)
{
  variable = static_cast<int32_t>(static_cast<uint32_t>(variable) + static_cast<uint32_t>(amount));
}

// Lower-cases the 26 ASCII capitals only; every other character comes back unchanged.
inline char16_t LowerCaseChar(char16_t c)
{
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}
