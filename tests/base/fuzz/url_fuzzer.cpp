// The URL parser on untrusted text. Every URL it returns must serialise to visible ASCII,
// re-parse to itself, and keep its origin across a round trip through the origin's text.
// With a NUL in the input, the text after it is also parsed against the URL before it.
// The parser's deviations (its NOTE comments) are what keep these true where the standard
// alone would not: trailing spaces of an opaque path are dropped before a query or fragment,
// ill-formed UTF-8 is read as U+FFFD, and a URL whose offsets would pass 32 bits is refused.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url/url.h"
#include "tests/base/fuzz/fuzz_check.h"

namespace {

using base::fuzz::check;
using base::url::Url;

void check_url(const Url& url) {
  const std::string& href = url.href();
  // Spaces stay inside opaque paths (their percent-encode set is the C0 control set), so
  // "visible" here is U+0020 to U+007E.
  for (char c : href) check(c >= 0x20 && c <= 0x7E, "href is printable ASCII", href);
  auto again = Url::parse(href);
  check(again.has_value(), "href parses", href);
  check(again->href() == href, "href parses to itself", href + "\n" + again->href());
  check(again->origin() == url.origin(), "re-parsed URL has the same origin", href);

  const base::url::Origin origin = url.origin();
  if (origin.is_opaque()) {
    check(origin.serialize() == "null", "opaque origin serialises to null", href);
    return;
  }
  const std::string text = origin.serialize();
  auto parsed = Url::parse(text);
  check(parsed.has_value(), "origin text parses", href + "\n" + text);
  check(parsed->origin() == origin, "origin survives its text", href + "\n" + text);
  check(parsed->origin().serialize() == text, "origin text is stable", href + "\n" + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto texts = base::fuzz::split_at_nul(input);
  auto url = Url::parse(texts.first);
  if (!url.has_value()) return 0;
  check_url(url.value());
  if (texts.has_second) {
    auto relative = Url::parse(texts.second, &url.value());
    if (relative.has_value()) check_url(relative.value());
  }
  return 0;
}
