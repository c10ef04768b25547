#pragma once

#include <QString>
#include <QStringList>

// Splits an alert command into its words as a POSIX shell reads quoting, and does nothing else a
// shell does: no variables, no command substitution, no globbing, no operators. Blanks (space,
// tab, newline) separate words; a backslash outside quotes keeps the next character as it is
// (backslash-newline joins lines); single quotes keep everything up to the next single quote;
// inside double quotes a backslash escapes only $ ` " \ and newline. So "$(rm -rf /)", ";" and
// backticks stay literal characters of a word, and the first word is the program to run.
// False, with the reason in error, for an unterminated quote, a trailing backslash or a NUL
// character (which no program argument can carry).
bool SplitCommandWords(const QString& text, QStringList& words, QString& error);
