#include "base/content_disposition.h"

#include "base/ascii.h"

namespace base {

namespace {

constexpr bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_or_tab(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Disposition disposition_of(std::optional<std::string_view> header) {
  if (!header) return Disposition::Inline;
  const std::string_view value = trimmed(*header);
  if (value.empty()) return Disposition::Inline;
  // disposition-type is the token before the first parameter. A second header joined on
  // (", ...") leaves a type that is no longer "inline": two dispositions that may disagree
  // are not shown.
  const std::string_view type = trimmed(value.substr(0, value.find(';')));
  return equals_ascii_case_insensitive(type, "inline") ? Disposition::Inline : Disposition::Attachment;
}

}  // namespace base
