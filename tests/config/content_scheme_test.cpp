/*
 * Checks how a request for the app's own scheme becomes an answer: the url is reduced to a content
 * path, the path is looked up, and status, headers and body are built from the result. The path
 * table runs against an empty content table, so each answer is the not-found one and its body
 * shows the path that was asked for. The lookup table runs against a small filled one, to show
 * which entry answers and which headers go with it.
 */
#include "config/content_scheme.h"

#include <gtest/gtest.h>

#include <string>

#include "base/url/url.h"
#include "config/build_settings.h"

namespace {

using platform::Header;

const std::string kOrigin = "quorvane://" + std::string(config::build::kLoopbackHost);

TEST(ContentScheme, NameAndOrigin) {
  EXPECT_EQ(config::kContentScheme.scheme, "quorvane");
  EXPECT_EQ(config::kContentScheme.host, config::build::kLoopbackHost);
  EXPECT_EQ(config::kContentScheme.origin, kOrigin);
  auto url = base::url::Url::parse(std::string(config::kContentScheme.origin) + "/");
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->scheme(), config::kContentScheme.scheme);
  EXPECT_EQ(url->hostname(), config::kContentScheme.host);
}

struct PathCase {
  const char* name;
  // Appended to the origin as it is, still percent-encoded.
  std::string suffix;  // after the origin
  std::string path;
};

// The steps run in this order: cut at the first "?" or "#", drop one trailing slash, drop one
// leading slash, then decode. So "/a%2F" keeps its slash, because it is still encoded when the
// trim happens. "//" loses both slashes, and the empty rest becomes "index.html".
const PathCase kPaths[] = {
    {"NoPath", "", "index.html"},
    {"Root", "/", "index.html"},
    {"RootWithQuery", "/?q=1", "index.html"},
    {"RootWithFragment", "/#top", "index.html"},
    {"IndexHtml", "/index.html", "index.html"},
    {"File", "/app.js", "app.js"},
    {"Nested", "/a/b", "a/b"},
    {"OneTrailingSlashRemoved", "/a/b/", "a/b"},
    {"OnlyOneTrailingSlashRemoved", "/a//", "a/"},
    {"QueryCut", "/a?x=1", "a"},
    {"FragmentCut", "/a#f", "a"},
    {"TrailingSlashBeforeQuery", "/a/?q#f", "a"},
    {"FirstOfFragmentAndQuery", "/a#f?q", "a"},
    {"PercentDecoded", "/caf%C3%A9.html", "caf\xC3\xA9.html"},
    {"EncodedSlashDecodedAfterTrim", "/a%2F", "a/"},
    {"EncodedQuestionMarkIsPath", "/a%3Fb", "a?b"},
    {"EncodedSpace", "/a%20b", "a b"},
    {"BadPercentKept", "/100%", "100%"},
    {"DoubleSlashKeepsOne", "//a", "/a"},
    {"OnlySlashes", "//", "index.html"},
    {"EncodedLeadingSlash", "/%2Fetc", "/etc"},
    {"DotSegmentsNotResolved", "/a/../b", "a/../b"},
    {"WithPort", ":8080/x", "x"},
};

class RequestedPath : public testing::TestWithParam<PathCase> {};

TEST_P(RequestedPath, AnswerIsAssetNotFound) {
  const PathCase& c = GetParam();
  const std::string url = kOrigin + c.suffix;
  EXPECT_EQ(config::requested_path(url), c.path);
  // With no content the fallbacks miss as well, and the message names the requested path rather
  // than the last one tried.
  platform::SchemeResponse response =
      config::answer_content_request(config::EmbeddedContent{}, config::security_settings(), url);
  EXPECT_EQ(response.status, 500);
  const std::vector<Header> headers = {{"Content-Type", "text/plain"},
                                       {"Access-Control-Allow-Origin", kOrigin}};
  EXPECT_EQ(response.headers, headers);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: " + c.path);
}

INSTANTIATE_TEST_SUITE_P(ContentScheme, RequestedPath, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// This overload takes content and security settings from the context, whose content table is
// empty.
TEST(ContentScheme, ContextAnswersEveryRequestWithNotFound) {
  auto context = config::make_context();
  ASSERT_TRUE(context.has_value()) << context.error().message;
  auto response = config::answer_content_request(*context, kOrigin + "/");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: index.html");
}

// The lookup order, seen with a table that has content: the path, then ".html", then
// "/index.html", then the root document.
const std::uint8_t kPage[] = {'<', 'p', '>'};
const std::uint8_t kScript[] = {'1', ';'};
const std::uint8_t kRoot[] = {'r'};

struct LookupCase {
  const char* name;
  std::string suffix;
  std::string body;
  std::string content_type;
  // Whether a Content-Security-Policy header is expected; the HTML cases have it, the script does
  // not.
  bool policy;
};

// For "/about" the path "about" misses and "about.html" answers. "/missing" misses under each of
// its own names and falls back to "index.html".
const LookupCase kLookups[] = {
    {"PathItself", "/app.js", "1;", "text/javascript", false},
    {"HtmlAppended", "/about", "<p>", "text/html; charset=utf-8", true},
    {"IndexOfFolder", "/docs/", "r", "text/html", true},
    {"RootDocumentAsLastResort", "/missing", "r", "text/html", true},
};

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FirstHitAnswers) {
  config::EmbeddedContent content;
  content["app.js"] = {"text/javascript", kScript};
  content["about.html"] = {"text/html; charset=utf-8", kPage};
  content["docs/index.html"] = {"text/html", kRoot};
  content["index.html"] = {"text/html", kRoot};
  config::SecuritySettings security = config::security_settings();
  security.extra_headers = std::vector<Header>{{"X-Extra", "1"}};
  const LookupCase& c = GetParam();
  auto response = config::answer_content_request(content, security, kOrigin + c.suffix);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.body);
  // The headers are compared as a list, so their order counts: type, origin, policy if there is
  // one, then the extra headers.
  std::vector<Header> headers = {{"Content-Type", c.content_type},
                                 {"Access-Control-Allow-Origin", kOrigin}};
  if (c.policy) headers.push_back({"Content-Security-Policy", security.content_security_policy});
  headers.push_back({"X-Extra", "1"});
  EXPECT_EQ(response.headers, headers);
}

INSTANTIATE_TEST_SUITE_P(ContentScheme, Lookup, testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
