// Behaviour the program relies on that the conformance data does not stress.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/url/url.h"

namespace base::url {
namespace {

// Every case struct here starts with its name, which is all a failure needs to print.
template <class Case, class = decltype(Case::name)>
std::ostream& operator<<(std::ostream& out, const Case& test_case) {
  // The template's second parameter names Case::name, so a type without such a member drops out of
  // overload resolution instead of failing to compile.
  return out << test_case.name;
}

// For inputs a test needs as a working URL. Inputs that are expected to fail go to Url::parse
// directly, where the error can be examined.
Url parse_or_die(std::string_view input) {
  auto url = Url::parse(input);
  EXPECT_TRUE(url.has_value()) << input << ": " << url.error().message;
  return std::move(url).value();
}

// For opaque rows the scheme, host and port columns stay empty and are not compared.
struct OriginCase {
  const char* name;
  std::string_view input;
  std::string_view serialized;
  bool opaque;
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint16_t> port;
};

const OriginCase kOriginCases[] = {
    {"https",
     "https://app.example/library?x#y",
     "https://app.example",
     false,
     "https",
     "app.example",
     {}},
    {"https_port", "https://app.example:8443/", "https://app.example:8443", false, "https",
     "app.example", 8443},
    {"http_loopback", "http://localhost:3456/index.html", "http://localhost:3456", false, "http",
     "localhost", 3456},
    {"http_ipv6", "http://[::1]:3456/", "http://[::1]:3456", false, "http", "[::1]", 3456},
    {"credentials_ignored",
     "https://user:pw@App.Example/",
     "https://app.example",
     false,
     "https",
     "app.example",
     {}},
    {"custom_scheme", "ipc://localhost/plugin", "null", true, "", "", {}},
    {"custom_opaque", "mailto:someone@example.com", "null", true, "", "", {}},
    {"file", "file:///tmp/x", "null", true, "", "", {}},
    {"blob_of_https",
     "blob:https://app.example/uuid",
     "https://app.example",
     false,
     "https",
     "app.example",
     {}},
};

class UrlOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(UrlOrigin, IsTupleForWebSchemesAndOpaqueOtherwise) {
  const OriginCase& test_case = GetParam();
  const Origin origin = parse_or_die(test_case.input).origin();
  EXPECT_EQ(origin.serialize(), test_case.serialized);
  EXPECT_EQ(origin.is_opaque(), test_case.opaque);
  // Only a tuple origin has parts to compare. Building the same tuple by hand also checks that
  // equality rests on scheme, host and port alone.
  if (!test_case.opaque) {
    EXPECT_EQ(origin,
              Origin::tuple(std::string(test_case.scheme), std::string(test_case.host), test_case.port));
    EXPECT_EQ(origin.scheme(), test_case.scheme);
    EXPECT_EQ(origin.host(), test_case.host);
    EXPECT_EQ(origin.port(), test_case.port);
  }
}

INSTANTIATE_TEST_SUITE_P(Url, UrlOrigin, testing::ValuesIn(kOriginCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first pair differs in path, query, host case and an explicit 443, none of which count: the
// host is lowered and 443 is the default for https. The other two pairs differ in scheme alone and
// in port alone, and either is enough to separate them.
TEST(UrlOrigin, SameSchemeHostAndPortMeansSameOrigin) {
  EXPECT_EQ(parse_or_die("https://app.example/a").origin(),
            parse_or_die("https://APP.example:443/b?c").origin());
  EXPECT_NE(parse_or_die("https://app.example/").origin(), parse_or_die("http://app.example/").origin());
  EXPECT_NE(parse_or_die("http://localhost:3456/").origin(),
            parse_or_die("http://localhost:3457/").origin());
}

// The host column includes the port when one is kept, unlike the host of an origin, which has
// none.
struct PortCase {
  const char* name;
  std::string_view input;
  std::optional<std::uint16_t> port;
  std::string_view host;
  std::string_view href;
};

// A port is dropped only when it is the default of its own scheme: 80 for http and ws, 443 for
// https and wss. So http keeps 443 and https keeps 80. The number is compared, not its spelling,
// which is why 00080 is dropped too. The scheme sc has no default and keeps 80. The last row is
// the largest port that fits in 16 bits.
const PortCase kPortCases[] = {
    {"http_80", "http://app.example:80/", {}, "app.example", "http://app.example/"},
    {"http_443", "http://app.example:443/", 443, "app.example:443", "http://app.example:443/"},
    {"https_443", "https://app.example:443/", {}, "app.example", "https://app.example/"},
    {"https_80", "https://app.example:80/", 80, "app.example:80", "https://app.example:80/"},
    {"ws_80", "ws://app.example:80/", {}, "app.example", "ws://app.example/"},
    {"wss_443", "wss://app.example:443/", {}, "app.example", "wss://app.example/"},
    {"wss_80", "wss://app.example:80/", 80, "app.example:80", "wss://app.example:80/"},
    {"leading_zeros", "http://app.example:00080/", {}, "app.example", "http://app.example/"},
    {"custom_keeps_80", "sc://app.example:80/", 80, "app.example:80", "sc://app.example:80/"},
    {"loopback", "http://localhost:3456", 3456, "localhost:3456", "http://localhost:3456/"},
    {"empty_port", "https://app.example:/", {}, "app.example", "https://app.example/"},
    {"highest", "http://a:65535/", 65535, "a:65535", "http://a:65535/"},
};

class UrlPort : public testing::TestWithParam<PortCase> {};

TEST_P(UrlPort, DefaultPortIsElided) {
  const PortCase& test_case = GetParam();
  const Url url = parse_or_die(test_case.input);
  // An elided port reads as absent, not as the default number, so a caller needing the effective
  // port must supply the default from the scheme.
  EXPECT_EQ(url.port(), test_case.port);
  EXPECT_EQ(url.host(), test_case.host);
  EXPECT_EQ(url.href(), test_case.href);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlPort, testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The input is resolved against the base, and just the resulting href is compared, since it
// contains the other components.
struct RelativeCase {
  const char* name;
  std::string_view base;
  std::string_view input;
  std::string_view href;
};

// A relative name replaces what follows the last slash of the base path and drops its query:
// "/a/b.html?q" with "c.html" gives "/a/c.html". That is why loopback_nested needs the slash after
// app; without it, app itself would be replaced. Surplus ".." steps stop at the root. An empty
// input keeps path and query but loses the fragment. For special schemes such as https a backslash
// acts as a slash, so "..\b" climbs one level.
const RelativeCase kRelativeCases[] = {
    {"file_name", "https://app.example/", "index.html", "https://app.example/index.html"},
    {"dot_file_name", "https://app.example/", "./index.html", "https://app.example/index.html"},
    {"root_relative", "https://app.example/", "/ondrel", "https://app.example/ondrel"},
    {"root_relative_query", "https://app.example/", "/library?tab=1#top",
     "https://app.example/library?tab=1#top"},
    {"replaces_last_segment", "https://app.example/a/b.html?q", "c.html",
     "https://app.example/a/c.html"},
    {"root_relative_from_deep", "https://app.example/a/b/c", "/index.html",
     "https://app.example/index.html"},
    {"dot_dot_stops_at_root", "https://app.example/", "../../index.html",
     "https://app.example/index.html"},
    {"query_only", "https://app.example/page?old", "?new", "https://app.example/page?new"},
    {"fragment_only", "https://app.example/page?q#old", "#new", "https://app.example/page?q#new"},
    {"empty_keeps_all_but_fragment", "https://app.example/page?q#f", "", "https://app.example/page?q"},
    {"scheme_relative", "https://app.example/", "//cdn.example/x.js", "https://cdn.example/x.js"},
    {"absolute_wins", "https://app.example/", "http://localhost:3456/", "http://localhost:3456/"},
    {"loopback_file_name", "http://localhost:3456/", "index.html", "http://localhost:3456/index.html"},
    {"loopback_root_relative", "http://localhost:3456/", "/account", "http://localhost:3456/account"},
    {"loopback_nested", "http://localhost:3456/app/", "assets/app.js",
     "http://localhost:3456/app/assets/app.js"},
    {"backslash_special", "https://app.example/a/", "..\\b", "https://app.example/b"},
    {"spaces_encoded", "https://app.example/", "my page.html", "https://app.example/my%20page.html"},
};

class UrlRelative : public testing::TestWithParam<RelativeCase> {};

TEST_P(UrlRelative, ResolvesAgainstBase) {
  const RelativeCase& test_case = GetParam();
  const Url base = parse_or_die(test_case.base);
  // The base is passed by address, so it is kept in a named variable that outlives the call.
  const auto url = Url::parse(test_case.input, &base);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->href(), test_case.href);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlRelative, testing::ValuesIn(kRelativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The flag selects between no base and an opaque one, the two situations in which a relative input
// cannot be resolved.
struct GarbageCase {
  const char* name;
  std::string_view input;
  bool with_base;
  std::string_view reason;  // a word the error message contains
};

// Blanks and control characters around the input are trimmed, so the first three rows all come
// down to an empty input without a base. In a%25b the host is percent-decoded first, and the
// resulting "%" is forbidden there. The address in bad_ipv6 has nine pieces where eight fit. Port
// 65536 is one above the limit, and the much longer one must fail in the same way instead of
// wrapping around.
const GarbageCase kGarbageCases[] = {
    {"empty", "", false, "base"},
    {"only_spaces", "    ", false, "base"},
    {"only_controls", "\t\n\r\x01 ", false, "base"},
    {"relative_without_base", "index.html", false, "base"},
    {"space_in_host", "https://app example/", false, "host"},
    {"angle_in_host", "https://app<example/", false, "host"},
    {"caret_in_host", "https://a^b/", false, "host"},
    {"lone_percent_in_host", "https://%/", false, "host"},
    {"percent_encoded_percent_in_host", "https://a%25b/", false, "host"},
    {"empty_host", "https:///", false, "host"},
    {"credentials_without_host", "https://user@/", false, "host"},
    {"unclosed_ipv6", "http://[::1/", false, "IPv6"},
    {"bad_ipv6", "http://[1:2:3:4:5:6:7:8:9]/", false, "IPv6"},
    {"ipv4_out_of_range", "http://256.256.256.256/", false, "IPv4"},
    {"overlong_port", "http://app.example:65536/", false, "port"},
    {"very_long_port", "http://app.example:99999999999999999999999/", false, "port"},
    {"letters_in_port", "http://app.example:80a/", false, "port"},
    {"invalid_idna", "https://xn--a.example/", false, "host"},
    {"opaque_base", "x", true, "opaque"},
};

class UrlGarbage : public testing::TestWithParam<GarbageCase> {};

TEST_P(UrlGarbage, FailsWithReason) {
  const GarbageCase& test_case = GetParam();
  // A mailto URL has an opaque path, with no segments for "x" to be resolved against.
  const Url opaque_base = parse_or_die("mailto:someone@example.com");
  const auto url = Url::parse(test_case.input, test_case.with_base ? &opaque_base : nullptr);
  ASSERT_FALSE(url.has_value()) << "parsed as " << url->href();
  // Matches one word of the message, so the rest of the wording can change freely. The word still
  // shows that the input failed for the intended reason.
  EXPECT_NE(url.error().message.find(test_case.reason), std::string::npos) << url.error().message;
}

INSTANTIATE_TEST_SUITE_P(Url, UrlGarbage, testing::ValuesIn(kGarbageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UrlParse, IllFormedUtf8IsReadAsReplacementCharacter) {
  // The literal is split because a hex escape takes in as many hex digits as follow: written
  // together, the b would become part of the escape after \xFF. The \xC3 announces a second byte,
  // but "(" cannot be one, so the lone byte is replaced and the parenthesis survives.
  const Url url = parse_or_die(
      "https://app.example/a\xFF"
      "b?\xC3(");
  // %EF%BF%BD is U+FFFD, the replacement character, in percent-encoded UTF-8.
  EXPECT_EQ(url.href(), "https://app.example/a%EF%BF%BDb?%EF%BF%BD(");
  // One U+FFFD per ill-formed sequence, not per byte; a surrogate's three bytes are three.
  EXPECT_EQ(parse_or_die("sc:a\xE2\x82"
                         "b")
                .href(),
            "sc:a%EF%BF%BDb");
  // The first three bytes of a four-byte sequence form one truncated sequence and so give one
  // replacement.
  EXPECT_EQ(parse_or_die("sc:\xF0\x9F\x98").href(), "sc:%EF%BF%BD");
  // \xA0 may not follow \xED, so the sequence breaks at once and each byte is replaced by itself.
  EXPECT_EQ(parse_or_die("sc:\xED\xA0\x80").href(), "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // A complete sequence, the euro sign, passes through and is merely percent-encoded.
  EXPECT_EQ(parse_or_die("sc:\xE2\x82\xAC").href(), "sc:%E2%82%AC");
  // In a host the replacement character is not allowed, so the parse fails where a path would have
  // encoded it.
  EXPECT_FALSE(Url::parse("https://a\xFF.example/").has_value());
}

// Covers the accessors that return components without their delimiters: "https" without the colon,
// "q=1" without the question mark, "frag" without the hash sign.
TEST(UrlParse, ComponentsWithoutPrefixes) {
  const Url url = parse_or_die("https://u:p@app.example:8443/a/b?q=1#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.query(), std::optional<std::string_view>("q=1"));
  EXPECT_EQ(url.fragment(), std::optional<std::string_view>("frag"));
  EXPECT_TRUE(url.is_special());
  EXPECT_FALSE(url.has_opaque_path());

  // Both delimiters are present with nothing after them. The query and fragment are then present
  // but empty, while search() and hash() give an empty string.
  const Url empty = parse_or_die("sc:opaque?#");
  EXPECT_EQ(empty.query(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.fragment(), std::optional<std::string_view>(""));
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_TRUE(empty.has_opaque_path());
  EXPECT_FALSE(empty.is_special());

  // Without the delimiters the optionals are empty. Callers that must tell "?" at the end from no
  // query at all need query(), since search() is empty for the first.
  const Url none = parse_or_die("https://app.example/");
  EXPECT_EQ(none.query(), std::nullopt);
  EXPECT_EQ(none.fragment(), std::nullopt);
}

// Both columns are views with their own length, so decoded text may contain a NUL.
struct DecodeCase {
  const char* name;
  std::string_view input;
  std::string_view decoded;
};

// A percent sign without two hex digits after it is copied as it stands, and decoding goes on
// behind it. The input is read once: in "%2541" the triplet %25 becomes "%", and the following 41
// is copied as plain text, giving "%41" and not "A". The nul row states its length of 1, because a
// view made from the bare literal would be empty.
const DecodeCase kDecodeCases[] = {
    {"plain", "abc", "abc"},
    {"upper_and_lower_hex", "%41%6a%2F", "Aj/"},
    {"utf8_bytes", "%C3%A9", "\xC3\xA9"},
    {"lone_percent", "%", "%"},
    {"percent_one_digit", "a%4", "a%4"},
    {"percent_not_hex", "%zz%4g", "%zz%4g"},
    {"percent_at_end_after_valid", "%25%", "%%"},
    {"nul", "%00", std::string_view("\0", 1)},
    {"not_recursive", "%2541", "%41"},
};

class PercentDecode : public testing::TestWithParam<DecodeCase> {};

// The function returns its text directly, with no error case: malformed triplets are kept, not
// reported.
TEST_P(PercentDecode, DecodesOnlyValidTriplets) {
  EXPECT_EQ(percent_decode(GetParam().input), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Url, PercentDecode, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Input and output are whole domains, so labels are written with their dots.
struct DomainCase {
  const char* name;
  std::string_view input;
  std::optional<std::string_view> ascii;  // absent: failure
};

// Non-ASCII labels are mapped, then written in Punycode, so upper and lower case spellings of a
// name meet in one result. The sharp s is kept, not turned into ss. Hyphens in odd places, empty
// labels and overlong ones pass, both in plain ASCII and after conversion. A soft hyphen is
// ignored, which leaves ignored_only empty, and an empty domain fails. A right-to-left label may
// end in a digit but may not hold a Latin letter. Literals are split where a following c or e
// would be read as a hex digit.
const DomainCase kDomainCases[] = {
    {"lowercases_ascii", "App.Example", "app.example"},
    {"unicode_to_punycode",
     "b\xC3\xBC"
     "cher.example",
     "xn--bcher-kva.example"},
    {"uppercase_unicode_mapped",
     "B\xC3\x9C"
     "CHER.example",
     "xn--bcher-kva.example"},
    {"nontransitional_sharp_s", "fa\xC3\x9F.example", "xn--fa-hia.example"},
    {"fullwidth_dot",
     "a\xE3\x80\x82"
     "example",
     "a.example"},
    {"valid_punycode_kept", "xn--bcher-kva.example", "xn--bcher-kva.example"},
    {"hyphens_allowed", "-a-.example", "-a-.example"},
    {"empty_label_allowed", "a..example", "a..example"},
    {"long_label_allowed",
     std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example"),
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example"},
    {"hyphens_allowed_unicode",
     "-b\xC3\xBC"
     "cher-.example",
     "xn---bcher--o2a.example"},
    {"hyphen_3_4_allowed_unicode",
     "ab--b\xC3\xBC"
     "cher.example",
     "xn--ab--bcher-u9a.example"},
    {"empty_label_allowed_unicode",
     "a..b\xC3\xBC"
     "cher",
     "a..xn--bcher-kva"},
    {"long_label_allowed_unicode",
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC"
     "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC.example",
     "xn--tdaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example"},
    {"trailing_dot_kept",
     "b\xC3\xBC"
     "cher.",
     "xn--bcher-kva."},
    {"invalid_punycode", "xn--a.example", {}},
    {"empty_punycode", "xn--", {}},
    {"punycode_trailing_hyphen", "xn--bcher-kva-", {}},
    {"empty", "", {}},
    {"ignored_only", "\xC2\xAD", {}},
    {"forbidden_space", "a b", {}},
    {"forbidden_percent", "a%b", {}},
    {"disallowed_code_point",
     "a\xEF\xBF\xBD"
     "b",
     {}},
    {"bidi_rtl_label_with_latin",
     "\xD7\x90"
     "a.example",
     {}},
    {"bidi_rtl_label_ends_in_digit",
     "\xD7\x90"
     "1.example",
     "xn--1-zhc.example"},
};

class DomainToAscii : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainToAscii, FollowsUts46WithoutStrictRules) {
  const auto result = domain_to_ascii(GetParam().input);
  // Rows without an expected form must fail. Returning here keeps the dereferences below to rows
  // that have a result and an expectation.
  if (!GetParam().ascii) {
    // The value is read only if this check fails, which is when there is one.
    EXPECT_FALSE(result.has_value()) << "converted to " << result.value();
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // Both sides are dereferenced so that the texts are compared, not the wrappers around them.
  EXPECT_EQ(*result, *GetParam().ascii);
}

INSTANTIATE_TEST_SUITE_P(Url, DomainToAscii, testing::ValuesIn(kDomainCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace base::url
