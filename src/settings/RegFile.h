#pragma once

#include "WinReg.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The registry export text: the version 5 header, then key sections ("[HKEY_...\path]", or
// "[-HKEY_...\path]" to delete a key tree) with their value lines ("name"="text", @=..., dword:,
// hex: and hex(N): with "\" continuation lines, "name"=- to delete a value).

struct TRegFileValue {
  QString Name;  // empty for the key's default value
  bool Delete = false;
  DWORD Type = REG_NONE;
  QByteArray Data;
};

struct TRegFileKey {
  HKEY Root = 0;
  QString Path;  // below the root, no leading backslash; empty for the root itself
  bool Delete = false;
  int Line = 0;
  std::vector<TRegFileValue> Values;
};

using TRegFileContent = std::vector<TRegFileKey>;

struct TRegFileError {
  int Line = 0;  // 1-based; 0 when it concerns the file as a whole
  QString Message;
};

// Receives a file's sections and values in file order, as they are parsed.
class TRegFileSink {
public:
  virtual ~TRegFileSink() = default;
  // A new section, its Values empty: they follow through Value.
  virtual void Section(const TRegFileKey& key) = 0;
  // A value of the latest section (never one of a section that deletes a key).
  virtual void Value(const TRegFileValue& value) = 0;
};

// Decodes (UTF-16LE with byte-order mark, or UTF-8 with or without one) and parses a whole file,
// handing each section and value to the sink as soon as it is read, so that no more than one
// value is held at a time. On failure the first error; the sink has then seen part of the file.
bool ParseRegFile(const QByteArray& bytes, TRegFileSink& sink, TRegFileError& error);
// The same, collected. On failure nothing is returned but the first error.
bool ParseRegFile(const QByteArray& bytes, TRegFileContent& content, TRegFileError& error);

// Why the content cannot be written as export text that reads back as the same tree (a key or
// value name holding a line break or a NUL, which the text has no way to carry, or a key nested
// deeper than an import accepts), naming the key or value; empty when it can.
QString RegFileUnwritable(const TRegFileContent& content);

// The export text for the content, CR LF line ends. A key section with Delete set is written as a
// deletion; its values are ignored.
QString FormatRegFile(const TRegFileContent& content);
// UTF-16LE with a byte-order mark, as the standard registry editor writes it.
QByteArray EncodeRegFile(const QString& text);

// The full key name used in section headers: root name, then the path after a backslash.
QString RegFileKeyName(HKEY root, const QString& path);
