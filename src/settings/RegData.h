#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// A text as registry string data: its UTF-16LE units and one NUL, (length + 1) x 2 bytes.
QByteArray StringToRegData(const QString& text);
// The UTF-16LE units of string data up to the first NUL (all of them when there is none); an odd
// last byte is ignored.
QString RegDataToString(const QByteArray& data);
// A 32-bit number as REG_DWORD data: four bytes, little-endian.
QByteArray DwordToRegData(uint32_t value);
