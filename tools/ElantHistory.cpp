/*
 * Passes the arguments, without the program name, to RunHistoryTool and returns its status.
 */
#include "HistoryTool.h"

#include <cstdio>

int main(int argc, char* argv[])
{
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QTextStream out(stdout), err(stderr);
  const int status = RunHistoryTool(args, out, err);
  out.flush();
  err.flush();
  return status;
}
