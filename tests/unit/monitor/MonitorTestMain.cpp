// Runs the monitor tests. Without arguments the tests that need a test host skip themselves. With
// --test-host=datagram or --test-host=raw the process first enters a test host of its own, with
// net.ipv4.ping_group_range opened (the datagram socket) or closed (the raw one), and opens the
// echo engine there as the program does at start-up; replies are read by this thread's loop.
#include "../../common/TestHostRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstring>

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  bool wantHost = false;
  TIcmpSocketKind kind = sk_Datagram;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--test-host=datagram") == 0) wantHost = true;
    if (std::strcmp(argv[i], "--test-host=raw") == 0) {
      wantHost = true;
      kind = sk_Raw;
    }
  }
  QCoreApplication app(argc, argv);
  return RunTestsInTestHost(wantHost, kind);
}
