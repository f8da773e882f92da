// The constructor string parser: which component pattern strings a pattern text splits into.

#include "base/url_pattern/constructor_string.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace base::url_pattern {
namespace {

// --- Constructor strings -----------------------------------------------------------------

struct InitCase {
  const char* name;
  const char* input;
  // Positional, in the order the test compares them: protocol, username, password, hostname, port,
  // pathname, search, hash. std::nullopt means the component is absent from the result, which is
  // not the same as an empty string.
  Init expected;
};

const InitCase kInitCases[] = {
    {"HostAndPath",
     "https://example.com/*",
     {"https", std::nullopt, std::nullopt, "example.com", "", "/*", std::nullopt, std::nullopt}},
    {"AllComponents",
     "https://user\\:pw@example.com:8080/p?q#h",
     {"https", "user", "pw", "example.com", "8080", "/p", "q", "h"}},
    {"SearchWithoutPath",
     "https://example.com?q",
     {"https", std::nullopt, std::nullopt, "example.com", "", "/", "q", std::nullopt}},
    {"HashWithoutPath",
     "https://example.com#h",
     {"https", std::nullopt, std::nullopt, "example.com", "", "/", "", "h"}},
    {"NoPath",
     "https://example.com",
     {"https", std::nullopt, std::nullopt, "example.com", "", std::nullopt, std::nullopt, std::nullopt}},
    {"OpaquePath",
     "data\\:text/plain,*",
     {"data", std::nullopt, std::nullopt, "", "", "text/plain,*", std::nullopt, std::nullopt}},
    {"Ipv6Host",
     "http://[\\:\\:1]:8080/*",
     {"http", std::nullopt, std::nullopt, "[\\:\\:1]", "8080", "/*", std::nullopt, std::nullopt}},
    {"ModifierIsNotASearch",
     "https://example.com/:id?",
     {"https", std::nullopt, std::nullopt, "example.com", "", "/:id?", std::nullopt, std::nullopt}},
    {"GroupHidesSeparators",
     "https://{sub.}?example.com/{a?b}",
     {"https", std::nullopt, std::nullopt, "{sub.}?example.com", "", "/{a?b}", std::nullopt,
      std::nullopt}},
    {"WildcardProtocol",
     "*://example.com/*",
     {"*", std::nullopt, std::nullopt, "example.com", "", "/*", std::nullopt, std::nullopt}},
};

class ConstructorString : public testing::TestWithParam<InitCase> {};

TEST_P(ConstructorString, SplitsIntoComponents) {
  auto init = parse_constructor_string(GetParam().input);
  // Has to stop the test on failure, because the comparisons below dereference init.
  ASSERT_TRUE(init.has_value());
  EXPECT_EQ(init->protocol, GetParam().expected.protocol);
  EXPECT_EQ(init->username, GetParam().expected.username);
  EXPECT_EQ(init->password, GetParam().expected.password);
  EXPECT_EQ(init->hostname, GetParam().expected.hostname);
  EXPECT_EQ(init->port, GetParam().expected.port);
  EXPECT_EQ(init->pathname, GetParam().expected.pathname);
  EXPECT_EQ(init->search, GetParam().expected.search);
  EXPECT_EQ(init->hash, GetParam().expected.hash);
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores, so a
// new row's name must fit that.
INSTANTIATE_TEST_SUITE_P(UrlPattern, ConstructorString, testing::ValuesIn(kInitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace base::url_pattern
