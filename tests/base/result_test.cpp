/*
 * Checks the value-or-error type through small functions that build on each other: digits are
 * parsed, summed, tested for evenness and turned into text. An error from any step must come out
 * of the outermost call unchanged. The chaining methods are then tried on both successes and
 * failures.
 */
#include "base/result.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using base::Result;
using base::Unexpected;

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return Unexpected{std::string("not a digit: ") + c};
  return c - '0';
}

Result<int, std::string> sum_of_digits(std::string_view text) {
  int sum = 0;
  // The macro yields the digit on success and otherwise returns the error from this function, so
  // the loop stops at the first bad character: "1x2y" reports x and does not reach y.
  for (char c : text) sum += QUORVANE_TRY(parse_digit(c));
  return sum;
}

Result<void, std::string> check_even(int n) {
  if (n % 2 != 0) return Unexpected{std::string("odd")};
  return {};
}

Result<std::string, std::string> even_sum_text(std::string_view text) {
  int sum = QUORVANE_TRY(sum_of_digits(text));
  // With no value to yield, the macro stands as a statement and serves just to leave on an error.
  QUORVANE_TRY(check_even(sum));
  return std::to_string(sum);
}

TEST(Result, TryYieldsValueOrReturnsTheFirstError) {
  EXPECT_EQ(sum_of_digits("123").value(), 6);
  EXPECT_EQ(sum_of_digits("1x2y").error(), "not a digit: x");
  EXPECT_EQ(even_sum_text("13").value(), "4");
  EXPECT_EQ(even_sum_text("12").error(), "odd");
  EXPECT_EQ(even_sum_text("z").error(), "not a digit: z");
}

TEST(Result, AndThenChainsAndSkipsAfterAnError) {
  int calls = 0;
  auto twice = [&](int n) -> Result<int, std::string> {
    ++calls;
    return n * 2;
  };
  EXPECT_EQ(parse_digit('4').and_then(twice).value(), 8);
  EXPECT_EQ(parse_digit('-').and_then(twice).error(), "not a digit: -");
  // The second chain began with an error, so its callback did not run.
  EXPECT_EQ(calls, 1);
  // A default-constructed void result is a success.
  Result<void, std::string> done;
  EXPECT_EQ(std::move(done).and_then([] { return parse_digit('7'); }).value(), 7);
}

TEST(Result, TransformAndTransformError) {
  EXPECT_EQ(parse_digit('3').transform([](int n) { return std::to_string(n); }).value(), "3");
  struct Coded {
    int code;
  };
  auto coded =
      parse_digit('q').transform_error([](const std::string& e) { return Coded{int(e.size())}; });
  // "not a digit: " has 13 characters, and the q makes 14.
  EXPECT_EQ(coded.error().code, 14);
  // A success passes through with its value, and the callback's code 0 is not used.
  EXPECT_EQ(parse_digit('5').transform_error([](const std::string&) { return Coded{0}; }).value(), 5);
  auto failed = check_even(3).transform_error([](std::string e) { return e + "!"; });
  EXPECT_EQ(failed.error(), "odd!");
}

}  // namespace
