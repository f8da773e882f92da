#pragma once

// Semantic Versioning 2.0.0 (https://semver.org/)

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base::semver {

struct ParseError {
  std::string message;
  bool operator==(const ParseError&) const = default;
};

class Version {
 public:
  // The whole text must be one version ("1.0.0-rc.1+build.5"); no "v" prefix, no spaces.
  static Result<Version, ParseError> parse(std::string_view text);

  std::uint64_t major() const { return m_major; }
  std::uint64_t minor() const { return m_minor; }
  std::uint64_t patch() const { return m_patch; }
  // Dot-separated identifiers, in order; empty when there is none.
  const std::vector<std::string>& pre_release() const { return m_pre_release; }
  const std::vector<std::string>& build_metadata() const { return m_build; }

  std::string to_string() const;

  // Precedence (Semantic Versioning 2.0.0, rule 11): build metadata is ignored,
  // so 1.0.0+a and 1.0.0+b are equivalent but not equal.
  std::weak_ordering operator<=>(const Version& other) const;
  bool operator==(const Version&) const = default;

 private:
  Version() = default;
  std::uint64_t m_major = 0;
  std::uint64_t m_minor = 0;
  std::uint64_t m_patch = 0;
  std::vector<std::string> m_pre_release;
  std::vector<std::string> m_build;
};

}  // namespace base::semver
