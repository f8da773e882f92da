#pragma once

// How the opener reads the scope values that the access policy attaches to its commands: a
// URL entry ({"url": glob, "app"?: rule}) or a path entry ({"path"?: text, "app"?: rule}),
// tried in that order. Only URL entries ever match a URL.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/glob.h"
#include "base/result.h"

namespace services::opener {

// Which `with` an entry admits: absent or null admits only a call that names no application;
// true every call; false none; a string exactly that application.
struct AppRule {
  enum class Kind { NoApplication, Any, None, Named };
  Kind kind = Kind::NoApplication;
  std::string name;  // for Named

  bool admits(const std::optional<std::string>& with) const;
};

struct UrlEntry {
  base::Glob url;
  AppRule app;
};
struct PathEntry {
  std::optional<std::string> path;
  AppRule app;
};
using ScopeEntry = std::variant<UrlEntry, PathEntry>;

struct ScopeError {
  std::string message;
};

base::Result<ScopeEntry, ScopeError> decode_scope_entry(const nlohmann::json& value);
base::Result<std::vector<ScopeEntry>, ScopeError> decode_scope_entries(
    const std::vector<nlohmann::json>& values);

// The entry is a URL entry whose glob matches the whole of `url` and whose rule admits `with`.
bool entry_matches(const ScopeEntry& entry, std::string_view url,
                   const std::optional<std::string>& with);

}  // namespace services::opener
