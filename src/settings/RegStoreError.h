#pragma once

#include "WinReg.h"

#include <QString>

#include <stdexcept>

// The one error the store throws: a failed operation with the Windows result code to report for
// it. Damaged marks a root file that is damaged, not a database, or not shaped as ours (a write
// then moves it aside and starts afresh; a read sees an empty root).
class ERegStoreError : public std::runtime_error {
public:
  explicit ERegStoreError(LONG code, bool damaged = false);
  LONG Code() const { return FCode; }
  bool Damaged() const { return FDamaged; }

private:
  LONG FCode;
  bool FDamaged;
};

// A short English text for every code the store gives.
QString RegErrorMessage(LONG code);
