// URL patterns on untrusted text ("pattern NUL URL"): every pattern that compiles answers
// alike through every engine (the direct comparisons, the general program, the component
// form and exec()), and no general run costs more than the component's bound. The first
// byte, when it is "i", asks for ignoreCase.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url/url.h"
#include "base/url_pattern/url_pattern.h"
#include "tests/base/fuzz/fuzz_check.h"

namespace {

using base::fuzz::check;
using namespace base::url_pattern;

void check_cost(const Component& component, std::string_view input, const std::string& what) {
  (void)component.test(input, MatchEngine::Backtracking);
  check(Component::last_run_cost() <= component.cost_bound(input.size()),
        "a run costs no more than its bound", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Options options;
  if (input.starts_with('i')) {
    options.ignore_case = IgnoreCase::Yes;
    input.remove_prefix(1);
  }
  const auto texts = base::fuzz::split_at_nul(input);
  auto pattern = UrlPattern::parse(texts.first, options);
  if (!pattern.has_value()) return 0;
  auto url = base::url::Url::parse(texts.has_second ? texts.second : "https://example.com/");
  if (!url.has_value()) return 0;
  const std::string what = std::string(texts.first) + "\n" + url->href();

  const bool direct = pattern->test(url.value());
  check(direct == pattern->test(url.value(), MatchEngine::Backtracking),
        "direct and general engines agree", what);
  const UrlComponents components(url.value());
  check(direct == pattern->test(components), "the component form agrees", what);
  check(direct == pattern->test(components, MatchEngine::Backtracking),
        "the component form's general engine agrees", what);
  auto result = pattern->exec(url.value());
  check(direct == result.has_value(), "exec agrees", what);

  const struct {
    const Component& component;
    std::string_view input;
  } parts[] = {{pattern->protocol(), components.protocol}, {pattern->username(), components.username},
               {pattern->password(), components.password}, {pattern->hostname(), components.hostname},
               {pattern->port(), components.port},         {pattern->pathname(), components.pathname},
               {pattern->search(), components.search},     {pattern->hash(), components.hash}};
  for (const auto& part : parts) {
    check_cost(part.component, part.input, what);
    // A component's groups are its name list, in order, with values from the input.
    if (auto groups = part.component.exec(part.input)) {
      check(groups->size() == part.component.group_name_list().size(), "one value per group name", what);
      for (const GroupValue& group : *groups)
        check(!group.value || part.input.find(*group.value) != std::string_view::npos,
              "a group value is text of the input", what);
    }
  }
  return 0;
}
