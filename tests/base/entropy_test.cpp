#include "base/entropy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A source that replays a script of answers: positive numbers are short reads of that many
// bytes (filled with a running counter), negative numbers fail with that errno.
struct Script {
  std::vector<int> answers;
  std::size_t next = 0;
  std::uint8_t counter = 1;
};
Script* g_script = nullptr;

ssize_t scripted_source(void* buffer, std::size_t length, unsigned int) {
  Script& s = *g_script;
  int answer = s.next < s.answers.size() ? s.answers[s.next++] : static_cast<int>(length);
  if (answer < 0) {
    errno = -answer;
    return -1;
  }
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(answer), length);
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i) out[i] = s.counter++;
  return static_cast<ssize_t>(n);
}

struct SourceCase {
  const char* name;
  std::vector<int> answers;
  std::size_t length;
  bool ok;
  const char* error_part;  // expected in the message when !ok
};

const SourceCase kCases[] = {
    {"OneFullRead", {}, 32, true, ""},
    {"ShortReadsAddUp", {5, 1, 7}, 32, true, ""},
    {"InterruptedThenRead", {-EINTR, -EINTR, 10}, 32, true, ""},
    {"InterruptedBetweenShortReads", {3, -EINTR, 3}, 32, true, ""},
    {"NoSystemCall", {-ENOSYS}, 32, false, std::strerror(ENOSYS)},
    {"FailsAfterPartialRead", {4, -EAGAIN}, 32, false, std::strerror(EAGAIN)},
    {"SourceReturnsNothing", {0}, 32, false, "no bytes"},
    {"EmptyRequestNeverCalls", {-ENOSYS}, 0, true, ""},
};

class FillRandomFrom : public testing::TestWithParam<SourceCase> {};

TEST_P(FillRandomFrom, FillsEveryByteOrFails) {
  const SourceCase& c = GetParam();
  Script script{c.answers};
  g_script = &script;
  std::vector<std::uint8_t> out(c.length, 0);
  auto result = base::detail::fill_random_from(out, scripted_source);
  g_script = nullptr;
  ASSERT_EQ(result.has_value(), c.ok);
  if (c.ok) {
    // Every byte written exactly once, in order: the counter runs 1, 2, 3, ...
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_EQ(out[i], static_cast<std::uint8_t>(i + 1)) << i;
  } else {
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
  }
}

INSTANTIATE_TEST_SUITE_P(Entropy, FillRandomFrom, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FillRandom, SystemSourceFillsLargeBuffersAndDiffers) {
  // Larger than one getrandom block, so a short read would show as a zero tail.
  std::vector<std::uint8_t> a(1 << 20, 0), b(1 << 20, 0);
  ASSERT_TRUE(base::fill_random(a).has_value());
  ASSERT_TRUE(base::fill_random(b).has_value());
  EXPECT_NE(a, b);
  // The last 64 bytes all zero has probability 2^-512 for real random data.
  EXPECT_TRUE(std::any_of(a.end() - 64, a.end(), [](std::uint8_t x) { return x != 0; }));
}

}  // namespace
