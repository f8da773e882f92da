// The web-platform-tests URL parsing data (urltestdata.json), one test per entry.

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/url/url.h"

namespace base::url {
namespace {

// Either a real entry of the data or a stand-alone notice that loading failed. In the second case
// one of the two reason strings is set and the other fields keep their defaults.
struct ConformanceCase {
  std::size_t index = 0;
  std::string input;
  std::optional<std::string> base;
  bool failure = false;
  nlohmann::json expected;
  // Set when the data is absent; the one case then skips with this reason.
  std::string missing_reason;
  // Set when the data is there but unreadable; the one case then fails with this reason.
  std::string load_error;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe a parameter
// in its output.
void PrintTo(const ConformanceCase& test_case, std::ostream* out) {
  *out << "entry " << test_case.index << " input \"" << test_case.input << "\" base "
       << (test_case.base ? "\"" + *test_case.base + "\"" : "null");
}

// Runs while the parameterized tests are being set up, when no test is active to report a failure.
// Problems are therefore returned as a single case, which the test body turns into a skip or a
// failure.
std::vector<ConformanceCase> load_cases() {
  std::ifstream file(QUORVANE_URL_TESTDATA);
  if (!file)
    return {ConformanceCase{.missing_reason = "conformance data not found at " QUORVANE_URL_TESTDATA}};
  // With exceptions off, malformed JSON gives a discarded value, which is not an array and so
  // takes the load_error path below.
  const auto data = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (!data.is_array())
    return {ConformanceCase{.load_error = QUORVANE_URL_TESTDATA " is not a JSON array"}};
  std::vector<ConformanceCase> cases;
  for (std::size_t index = 0; index < data.size(); ++index) {
    const auto& entry = data[index];
    if (!entry.is_object()) continue;  // comment strings
    ConformanceCase test_case;
    // The position in the whole array, counting skipped comment strings, so a test name leads
    // straight to its entry.
    test_case.index = index;
    test_case.input = entry.at("input").get<std::string>();
    // An absent base and a null base both leave the optional empty.
    if (entry.contains("base") && entry.at("base").is_string())
      test_case.base = entry.at("base").get<std::string>();
    test_case.failure = entry.value("failure", false);
    // The whole entry is kept and its fields are read in the test, because entries that expect
    // failure need no expected components.
    test_case.expected = entry;
    cases.push_back(std::move(test_case));
  }
  return cases;
}

// Test names must be unique and may hold only letters, digits and underscores. The index provides
// uniqueness, and the input's readable characters are added as a hint.
std::string case_name(const testing::TestParamInfo<ConformanceCase>& info) {
  const ConformanceCase& test_case = info.param;
  if (!test_case.missing_reason.empty()) return "missing_data";
  if (!test_case.load_error.empty()) return "unreadable_data";
  std::string name = std::to_string(test_case.index);
  // Pads to four digits, so 7 becomes "0007" and names sort in data order. The min keeps the
  // unsigned subtraction from wrapping when the index has more than four digits.
  name.insert(0, 4 - std::min<std::size_t>(4, name.size()), '0');
  name += '_';
  bool last_was_separator = true;
  for (char c : test_case.input) {
    if (name.size() >= 48) break;
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alphanumeric) {
      name += c;
      last_was_separator = false;
    } else if (!last_was_separator) {
      name += '_';
      last_was_separator = true;
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

class UrlConformance : public testing::TestWithParam<ConformanceCase> {};

TEST_P(UrlConformance, ParsesAsExpected) {
  const ConformanceCase& test_case = GetParam();
  // Missing data skips the test, while data that is present but unreadable fails it on the next
  // line.
  if (!test_case.missing_reason.empty()) GTEST_SKIP() << test_case.missing_reason;
  ASSERT_TRUE(test_case.load_error.empty()) << test_case.load_error;
  SCOPED_TRACE("input: " + test_case.input + "  base: " + test_case.base.value_or("(none)"));

  // Declared outside the block so that the parsed base is still alive when its address is passed
  // to the parser below.
  std::optional<Url> base;
  if (test_case.base) {
    auto parsed_base = Url::parse(*test_case.base);
    ASSERT_TRUE(parsed_base.has_value()) << "base does not parse: " << parsed_base.error().message;
    base = std::move(parsed_base).value();
  }
  const auto url = Url::parse(test_case.input, base ? &*base : nullptr);
  // Entries that expect failure end here, before the component fields are looked up.
  if (test_case.failure) {
    ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
    EXPECT_FALSE(url.error().message.empty());
    return;
  }
  ASSERT_TRUE(url.has_value()) << "failed: " << url.error().message;
  const nlohmann::json& expected = test_case.expected;
  EXPECT_EQ(url->href(), expected.at("href").get<std::string>());
  EXPECT_EQ(url->protocol(), expected.at("protocol").get<std::string>());
  EXPECT_EQ(url->username(), expected.at("username").get<std::string>());
  EXPECT_EQ(url->password(), expected.at("password").get<std::string>());
  EXPECT_EQ(url->host(), expected.at("host").get<std::string>());
  EXPECT_EQ(url->hostname(), expected.at("hostname").get<std::string>());
  // The port is an optional number, but the data writes it as text, with an empty string for none.
  EXPECT_EQ(url->port() ? std::to_string(*url->port()) : std::string(),
            expected.at("port").get<std::string>());
  EXPECT_EQ(url->pathname(), expected.at("pathname").get<std::string>());
  EXPECT_EQ(url->search(), expected.at("search").get<std::string>());
  EXPECT_EQ(url->hash(), expected.at("hash").get<std::string>());
  // The origin is compared just for entries that list one.
  if (expected.contains("origin")) {
    EXPECT_EQ(url->origin().serialize(), expected.at("origin").get<std::string>());
  }

  // A serialization is itself a URL that parses back to the same serialization.
  const auto reparsed = Url::parse(url->href());
  ASSERT_TRUE(reparsed.has_value()) << "href does not parse again: " << reparsed.error().message;
  EXPECT_EQ(reparsed->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlConformance, testing::ValuesIn(load_cases()), case_name);

}  // namespace
}  // namespace base::url
