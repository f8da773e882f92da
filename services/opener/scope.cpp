/*
 * Turns the policy's JSON scope values into typed entries and tests a URL and its optional
 * application against them. decode_scope_entries decodes each value in order, and the `app` rule
 * is read the same way for both entry forms. entry_matches then needs the glob and the rule to
 * agree. A decoding error quotes the whole offending value.
 */
#include "services/opener/scope.h"

namespace services::opener {

namespace {

using Json = nlohmann::json;

base::Result<AppRule, ScopeError> decode_app_rule(const Json& entry) {
  auto it = entry.find("app");
  if (it == entry.end() || it->is_null()) return AppRule{};
  if (it->is_boolean()) return AppRule{it->get<bool>() ? AppRule::Kind::Any : AppRule::Kind::None, {}};
  if (it->is_string()) return AppRule{AppRule::Kind::Named, it->get<std::string>()};
  return base::Unexpected{ScopeError{"invalid opener scope entry " + entry.dump() +
                                     ": `app` must be null, a boolean or a string"}};
}

}  // namespace

bool AppRule::admits(const std::optional<std::string>& with) const {
  switch (kind) {
    // "inAppBrowser" counts as a named application here, so an entry without `app` refuses it,
    // although launch_for later treats it as the default handler.
    case Kind::NoApplication: return !with.has_value();
    case Kind::Any: return true;
    case Kind::None: return false;
    case Kind::Named: return with.has_value() && *with == name;
  }
  return false;
}

base::Result<ScopeEntry, ScopeError> decode_scope_entry(const Json& value) {
  if (!value.is_object())
    return base::Unexpected{ScopeError{"invalid opener scope entry " + value.dump() +
                                       ": expected an object with `url` or `path`"}};
  auto url = value.find("url");
  if (url != value.end() && url->is_string()) {
    auto glob = base::Glob::compile(url->get<std::string>());
    if (!glob.has_value())
      return base::Unexpected{
          ScopeError{"invalid opener scope entry " + value.dump() +
                     ": `url` is not a valid glob pattern: " + glob.error().message}};
    AppRule app = QUORVANE_TRY(decode_app_rule(value));
    return ScopeEntry{UrlEntry{std::move(glob).value(), std::move(app)}};
  }
  // Not a URL entry: a path entry takes no `url` (a `url` of another type fits neither form).
  if (url != value.end())
    return base::Unexpected{
        ScopeError{"invalid opener scope entry " + value.dump() + ": `url` must be a string"}};
  std::optional<std::string> path;
  if (auto it = value.find("path"); it != value.end() && !it->is_null()) {
    if (!it->is_string())
      return base::Unexpected{
          ScopeError{"invalid opener scope entry " + value.dump() + ": `path` must be a string"}};
    path = it->get<std::string>();
  }
  AppRule app = QUORVANE_TRY(decode_app_rule(value));
  // An empty object also ends here, as a path entry with no path.
  return ScopeEntry{PathEntry{std::move(path), std::move(app)}};
}

base::Result<std::vector<ScopeEntry>, ScopeError> decode_scope_entries(const std::vector<Json>& values) {
  std::vector<ScopeEntry> entries;
  entries.reserve(values.size());
  // The first value that does not decode fails the whole list, so admit refuses the call instead
  // of judging it by the remaining entries.
  for (const Json& value : values) entries.push_back(QUORVANE_TRY(decode_scope_entry(value)));
  return entries;
}

bool entry_matches(const ScopeEntry& entry, std::string_view url,
                   const std::optional<std::string>& with) {
  // A path entry gives a null pointer here and so matches nothing, whether it was allowed or
  // denied.
  const auto* url_entry = std::get_if<UrlEntry>(&entry);
  return url_entry != nullptr && url_entry->url.matches(url) && url_entry->app.admits(with);
}

}  // namespace services::opener
