#pragma once

#include <QByteArray>
#include <QString>

// Puts bytes at path as a whole: afterwards the path holds either what it held before or all of
// the new bytes, also after a crash or a full disk. Only a regular file or a new path is written;
// a folder, device, pipe, socket or symbolic link there is refused and left as it is. Returns the
// empty string on success, else the reason (from the system where it has one).
QString WriteWholeFile(const QString& path, const QByteArray& bytes);
