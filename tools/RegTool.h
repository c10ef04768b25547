#pragma once

#include <QStringList>
#include <QTextStream>

// Runs one elant-reg command (the arguments after the program name). Results go to out, the one
// error message to err; questions before overwriting or deleting are read from in. Returns the
// process exit status: 0 on success, 1 otherwise.
int RunRegTool(const QStringList& args, QTextStream& out, QTextStream& err, QTextStream& in);
