// Replays hand-picked and pseudo-random inputs through the command-line fuzz target, so its checks
// (no crash, no sanitizer report, no name escaping the profiles key) run with every test run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void FeedInput(const std::string& input)
{
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

class TCommandLineFuzzReplay : public testing::Test {
protected:
  static void SetUpTestSuite() { LLVMFuzzerInitialize(nullptr, nullptr); }
};

TEST_F(TCommandLineFuzzReplay, HandPickedInputs)
{
  using namespace std::string_literals;
  for (const std::string& input :
       {""s, "\0"s, "-"s, "/"s, "-p:lab"s, "-p:..\\..\\..\\..\\x"s, "-p:..\\Other\0-a:5"s, "-p:\\..\\Other"s,
        "-p:'; DROP TABLE keys; --"s, "-p:%"s, "\xFF\xFE-p:lab\0--help\0-a:99999999999999"s, "-a:-2147483648"s,
        "-x:$FFFFFFFF\0-y:-0x80000000"s, "-\xC3\x84:1\0-\xF0\x9F\x98\x80"s, "-p"s + std::string(70000, '\\'),
        "-h:"s + std::string(1 << 20, '\x80'), "-p:lab\\"s + std::string(4096, '.')})
    FeedInput(input);
}

TEST_F(TCommandLineFuzzReplay, PseudoRandomInputs)
{
  std::mt19937 random(20240611);
  // Mostly the characters the grammar cares about, with any byte possible.
  const std::string alphabet = std::string("-/:=ahipsxyAHIPSXY\\.0123456789$lab") + std::string("\0\x80\xFF", 3);
  for (int n = 0; n < 500; ++n) {
    std::string input(random() % 64, '\0');
    for (char& c : input) c = (random() % 4 == 0) ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
    FeedInput(input);
  }
}

}  // namespace
