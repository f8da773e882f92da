// The media type parser on untrusted header values: what it returns is lower-case where
// the standard says so, and its serialisation parses back to the same media type.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/media_type.h"
#include "tests/base/fuzz/fuzz_check.h"

namespace {

using base::fuzz::check;

// Upper-case letters are left out of the accepted characters, so one call checks both that the
// text is a token and that it was lowered. Empty text fails.
bool is_lower_token(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || kExtra.find(c) != std::string_view::npos;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto type = base::MediaType::parse(input);
  // Refused input ends the run quietly; the invariants below are about accepted values only.
  if (!type.has_value()) return 0;
  const std::string serialized = type->serialize();
  check(is_lower_token(type->type()) && is_lower_token(type->subtype()),
        "type and subtype are lower-case tokens", serialized);
  check(type->essence() == type->type() + "/" + type->subtype(), "essence is type/subtype");
  const auto& parameters = type->parameters();
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    check(is_lower_token(parameters[i].first), "parameter names are lower-case tokens", serialized);
    // Compares addresses, not values: the lookup must return this very entry. If a name were
    // stored twice, both lookups would return the same entry and the check would fail for the
    // other one.
    check(type->parameter(parameters[i].first) == &parameters[i].second,
          "a parameter name is found, and only once", serialized);
  }
  auto again = base::MediaType::parse(serialized);
  check(again.has_value(), "the serialisation parses", serialized);
  // Reading the value is fine here because check() aborts when the parse above failed.
  check(again.value() == type.value(), "the serialisation parses to the same media type",
        serialized + "\n" + again->serialize());
  check(again->serialize() == serialized, "serialising is stable", serialized);
  return 0;
}
