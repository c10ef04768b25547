#pragma once

#include "WinReg.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the store allows in names, and how text reaches it: the one place for each.

constexpr qsizetype MaxKeyNameLen = 255;      // UTF-16 units of one key name
constexpr qsizetype MaxValueNameLen = 16383;  // UTF-16 units of a value name
constexpr qsizetype MaxKeyDepth = 512;        // names in one key path

// Text as UTF-16LE bytes, two per unit, unpaired surrogates kept as they are.
QByteArray ToUtf16Le(QStringView text);
// The units of UTF-16LE bytes; an odd last byte is ignored.
QString FromUtf16Le(QByteArrayView bytes);

enum TKeyNameError : uint8_t { kn_Ok, kn_UnknownRoot, kn_EmptyName, kn_NameTooLong, kn_TooDeep };

struct TRegKeyName {
  HKEY Root = 0;
  QString Path;  // below the root, no leading or trailing backslash; empty for the root itself
  QStringList Names() const;
};

// Reads a full key name, "HKEY_LOCAL_MACHINE\Software\..." or "HKLM\Software\..." (the root in
// any case), as the .reg reader and elant-reg take it: a root that has a store, then names that
// are neither empty nor too long, not nested too deeply. One trailing backslash is allowed when
// trailingBackslash is set. RootText gets the root part as written, for messages.
TKeyNameError ParseRegKeyName(const QString& text, bool trailingBackslash, TRegKeyName& key,
                              QString* rootText = nullptr);
