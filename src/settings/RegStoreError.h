#pragma once

#include "WinReg.h"

#include <QString>

#include <stdexcept>

// The one error the store throws: a failed operation with the Windows result code to report for
// it. Damaged marks a root file that is damaged, not a database, or not shaped as ours (a write
// then moves it aside and starts afresh; a read sees an empty root). Detail is what SQLite itself
// said when the failure is SQLite's (empty otherwise); the text is the code's with it beside.
class ERegStoreError : public std::runtime_error {
public:
  explicit ERegStoreError(LONG code, bool damaged = false, const QString& detail = QString());
  LONG Code() const { return FCode; }
  bool Damaged() const { return FDamaged; }
  const QString& Detail() const { return FDetail; }

private:
  LONG FCode;
  bool FDamaged;
  QString FDetail;
};

// A short English text for every code the store gives.
QString RegErrorMessage(LONG code);

// The text with what SQLite said beside it, or the text alone when SQLite said nothing:
// "Access is denied. (SQLite: attempt to write a readonly database)".
QString WithStoreDetail(const QString& text, const QString& detail);
