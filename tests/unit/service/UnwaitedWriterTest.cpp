#include "service/UnwaitedWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// A pipe of the default size, read without waiting.
class UnwaitedWriterTest : public testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(pipe(FPipe), 0);
    FRoom = fcntl(FPipe[1], F_GETPIPE_SZ);
    fcntl(FPipe[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override
  {
    close(FPipe[0]);
    close(FPipe[1]);
  }
  std::string ReadAll()
  {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(FPipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }

  int FPipe[2] = {-1, -1};
  int FRoom = 0;
};

TEST_F(UnwaitedWriterTest, AFullPipeDropsWithoutWaitingAndTheDropIsToldOnceThereIsRoom)
{
  TUnwaitedWriter writer(FPipe[1]);
  // More than the pipe holds: what fits goes, the rest is dropped at once instead of blocking.
  const QByteArray flood(FRoom + 1000, 'y');
  writer.Write(flood);
  EXPECT_EQ(writer.Dropped(), 1000u);
  writer.Write(QByteArray(500, 'z'));
  EXPECT_EQ(writer.Dropped(), 1500u);
  EXPECT_EQ(ReadAll(), std::string(static_cast<size_t>(FRoom), 'y'));

  // With room again, the count comes first, then the new output.
  writer.Write("after\n");
  EXPECT_EQ(writer.Dropped(), 0u);
  EXPECT_EQ(ReadAll(), "elant: 1500 bytes of alert command output dropped: standard error did not keep up\nafter\n");
}

}  // namespace
