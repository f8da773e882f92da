#pragma once

// MIME types as the WHATWG MIME Sniffing standard parses them:
// https://mimesniff.spec.whatwg.org/#parsing-a-mime-type
//
// Input is a header value taken byte for byte (isomorphic decoding), so every byte is one
// code point U+0000 to U+00FF.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base {

struct MediaTypeError {
  std::string message;
  bool operator==(const MediaTypeError&) const = default;
};

class MediaType {
 public:
  using Parameter = std::pair<std::string, std::string>;

  static Result<MediaType, MediaTypeError> parse(std::string_view input);

  // Lower case.
  const std::string& type() const { return m_type; }
  const std::string& subtype() const { return m_subtype; }
  // "type/subtype".
  std::string essence() const { return m_type + "/" + m_subtype; }
  // Names lower case, in the order first seen; values as given (quotes and escapes removed).
  const std::vector<Parameter>& parameters() const { return m_parameters; }
  // The value of the parameter `name` (lower case), or nullptr.
  const std::string* parameter(std::string_view name) const;

  // https://mimesniff.spec.whatwg.org/#serializing-a-mime-type
  std::string serialize() const;

  bool operator==(const MediaType&) const = default;

 private:
  MediaType() = default;
  std::string m_type;
  std::string m_subtype;
  std::vector<Parameter> m_parameters;
};

}  // namespace base
