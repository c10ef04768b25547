/*
 * Builds the store's exception and the texts it carries. The result code becomes a sentence,
 * SQLite's words are joined to it, and the whole goes to the base class as what(). The code,
 * damage mark and raw detail are also kept apart, so a caller can act on them without parsing the
 * text.
 */
#include "RegStoreError.h"

// The base class is built before the members, so its text comes from the parameters. toStdString
// makes it UTF-8, and code that reads what() has to decode it as such.
ERegStoreError::ERegStoreError(LONG code, bool damaged, const QString& detail)
    : std::runtime_error(WithStoreDetail(RegErrorMessage(code), detail).toStdString()), FCode(code), FDamaged(damaged),
      FDetail(detail)
{
}

QString WithStoreDetail(const QString& text, const QString& detail)
{
  // The detail comes bare; the parentheses and the SQLite label are added here.
  return detail.isEmpty() ? text : text + QStringLiteral(" (SQLite: ") + detail + QLatin1Char(')');
}

QString RegErrorMessage(LONG code)
{
  switch (code) {
    case ERROR_SUCCESS: return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND: return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED: return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE: return QStringLiteral("The handle is invalid.");
    case ERROR_NOT_SUPPORTED: return QStringLiteral("The request is not supported.");
    case ERROR_INVALID_PARAMETER: return QStringLiteral("The parameter is incorrect.");
    case ERROR_BUSY: return QStringLiteral("The requested resource is in use.");
    case ERROR_ALREADY_EXISTS: return QStringLiteral("Cannot create a file when that file already exists.");
    case ERROR_MORE_DATA: return QStringLiteral("More data is available.");
    case ERROR_NO_MORE_ITEMS: return QStringLiteral("No more data is available.");
    case ERROR_BADDB: return QStringLiteral("The configuration registry database is corrupt.");
    case ERROR_BADKEY: return QStringLiteral("The configuration registry key is invalid.");
    case ERROR_CANTOPEN: return QStringLiteral("The configuration registry key could not be opened.");
    case ERROR_CANTREAD: return QStringLiteral("The configuration registry key could not be read.");
    case ERROR_CANTWRITE: return QStringLiteral("The configuration registry key could not be written.");
    case ERROR_REGISTRY_IO_FAILED: return QStringLiteral("An I/O operation on the registry store failed.");
    case ERROR_KEY_DELETED:
      return QStringLiteral("Illegal operation attempted on a registry key that has been marked for deletion.");
    // A code without a text of its own still shows its number: 1234 gives "Unknown error 1234."
    default: return QStringLiteral("Unknown error %1.").arg(code);
  }
}
