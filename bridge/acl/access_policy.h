#pragma once

// What the command bridge asks before it runs a command. The bridge depends on this
// interface only; the baked-in policy implements it, and tests may give their own.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url/url.h"

namespace bridge::acl {

// Where a call comes from: the program's own content (local) or a remote page.
struct CallOrigin {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Remote;
  base::url::Url url;  // the calling page's URL
};

// The scope values of the grants that let a call in, for the command to interpret.
struct Scopes {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool operator==(const Scopes&) const = default;
};

struct AccessQuery {
  std::string_view command;  // the identifier exactly as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
  const CallOrigin& origin;
};

class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;

  virtual CallOrigin call_origin(const base::url::Url& page_url) const = 0;
  // Asked about every call. Absent when refused; otherwise the scopes of the matched grants
  // (often empty). The policy alone decides which identifiers it lets in unchecked.
  virtual std::optional<Scopes> check(const AccessQuery& query) const = 0;
};

}  // namespace bridge::acl
