/*
 * Passes the arguments and the three standard streams to RunRegTool and returns its status.
 */
#include "RegTool.h"

#include <cstdio>

int main(int argc, char* argv[])
{
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QTextStream out(stdout), err(stderr), in(stdin);
  const int status = RunRegTool(args, out, err, in);
  out.flush();
  err.flush();
  return status;
}
