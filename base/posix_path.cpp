/*
 * Works on path text alone, with normalize as the core: it splits a path into views of its
 * components, folds them on a stack and writes them out again. join and resolve first build one
 * string and pass it through normalize. dirname, basename and extname cut the text without
 * folding, so ".." stays a plain component to them.
 */
#include "base/posix_path.h"

namespace base::posix_path {

namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < path.size()) {
    // Without a further separator find gives npos, so min ends the part at the path's end; an
    // empty part, as in "a//b", is skipped.
    const std::size_t end = std::min(path.find(kSeparator, at), path.size());
    if (end > at) out.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// `path` without its trailing separators; a path of separators only keeps one.
std::string_view strip_trailing_separators(std::string_view path) {
  const std::size_t last = path.find_last_not_of(kSeparator);
  if (last == std::string_view::npos) return path.substr(0, std::min<std::size_t>(path.size(), 1));
  return path.substr(0, last + 1);
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == kSeparator; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool directory = path.back() == kSeparator;

  std::vector<std::string_view> kept;
  for (std::string_view part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // "a/../../b" drops a, then has nothing to take back and keeps "..", giving "../b"; "/../b"
      // gives "/b".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }

  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += kept[i];
  }
  // push_back, not `out = "."`: g++ 12 warns wrongly about the assignment (-Wrestrict).
  if (out.empty()) out.push_back('.');
  if (directory && out.back() != kSeparator) out += kSeparator;
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += kSeparator;
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view working_directory) {
  std::string resolved;
  // {"/a", "b", "../c"} grows from "../c" to "b/../c" to "/a/b/../c", which normalizes to "/a/c";
  // parts before "/a" are not read.
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(resolved); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + kSeparator + resolved;
  }
  if (!is_absolute(resolved))
    resolved = resolved.empty() ? std::string(working_directory)
                                : std::string(working_directory) + kSeparator + resolved;
  std::string out = normalize(resolved);
  if (out.size() > 1 && out.back() == kSeparator) out.pop_back();
  return out;
}

std::string dirname(std::string_view path) {
  std::string_view rest = strip_trailing_separators(path);
  if (rest == "/") return "/";
  const std::size_t slash = rest.find_last_of(kSeparator);
  if (slash == std::string_view::npos) return ".";
  // The slash is kept in the cut so that "/a" gives "/" and not an empty string.
  rest = strip_trailing_separators(rest.substr(0, slash + 1));
  return std::string(rest);
}

std::string basename(std::string_view path, std::string_view suffix) {
  if (path.empty()) return ".";
  std::string_view rest = strip_trailing_separators(path);
  if (rest == "/") return "/";
  // With no separator, npos + 1 wraps to 0 and the whole text is the name.
  std::string_view name = rest.substr(rest.find_last_of(kSeparator) + 1);
  if (!suffix.empty() && suffix.size() < name.size() && name.ends_with(suffix))
    name.remove_suffix(suffix.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  if (path.empty()) return "";
  const std::string name = basename(path);
  const std::size_t dot = name.find_last_of('.');
  // The last dot of ".." is at 1, so the test for 0 misses it and it needs its own.
  if (dot == std::string::npos || dot == 0 || name == "..") return "";
  return name.substr(dot);
}

}  // namespace base::posix_path
