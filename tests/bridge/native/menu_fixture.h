#pragma once

// What the tests of the menu module share: the page menus every case starts from, a command
// case (a call and the result or the exact error, and a second call that shows its effect)
// and the one test that runs such cases, which each piece's tests instantiate with its table.

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/bridge/native/harness.h"

namespace bridge::testing::menus {

using nlohmann::json;
using Controller = platform::headless::Controller;

inline Answer call(Harness&, Controller& c, const std::string& identifier, const json& args) {
  return testing::call(c, identifier, args);
}

// The menus every case starts from: bar { File { Save (Ctrl+S), Wrap (checked) } }, an
// About item, and an image.
struct Fixture {
  std::map<std::string, json> rids;

  // "$name" anywhere in a value (a whole string, or inside a string) becomes the rid.
  json resolve(const json& value) const;
};

Fixture make_fixture(Harness& h, Controller& c);

// The menu module as the program has it, with the bridge's followers, added to `h`.
void add_menu_module(Harness& h);

inline json ref(const char* rid, const char* id, const char* kind) {
  return {{"rid", rid}, {"id", id}, {"kind", kind}};
}

struct Step {
  std::string command;  // after "plugin:menu|"; a full identifier when it has one
  json args;
  json result;             // when ok
  std::string error = {};  // when not: the exact text
};

struct CommandCase {
  const char* name;
  Step step;
  std::optional<Step> then = std::nullopt;  // a second call that shows the effect
};
inline void PrintTo(const CommandCase& test, std::ostream* out) { *out << test.name; }

inline Step ok(std::string command, json args, json result) {
  return {std::move(command), std::move(args), std::move(result)};
}
inline Step err(std::string command, json args, std::string error) {
  return {std::move(command), std::move(args), nullptr, std::move(error)};
}

// Each case starts from make_fixture's menus.
class MenuCommands : public ::testing::TestWithParam<CommandCase> {};

}  // namespace bridge::testing::menus
