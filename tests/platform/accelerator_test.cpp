/*
 * Tables of shortcut texts are run through the parser in platform/accelerator.h, each giving
 * either the modifiers and key expected or the exact error text. A second test goes the other way:
 * it parses a text, writes the shortcut out again and requires the same text back.
 */
#include "platform/accelerator.h"

#include <gtest/gtest.h>

namespace {

using platform::Modifier;

// Joins the modifiers into the one mask an Accelerator holds. Each is or-ed in, so their order in
// the list does not matter.
constexpr unsigned bits(std::initializer_list<Modifier> modifiers) {
  unsigned out = 0;
  for (Modifier m : modifiers) out |= static_cast<unsigned>(m);
  return out;
}

struct ParseCase {
  const char* name;
  const char* text;
  std::optional<platform::Accelerator> parsed;
  const char* error;  // when not parsed
};
void PrintTo(const ParseCase& test, std::ostream* out) { *out << test.name; }

class ParseAccelerator : public testing::TestWithParam<ParseCase> {};

// The whole message is compared, so a change to the parser's wording must be made in the table
// too.
TEST_P(ParseAccelerator, GivesTheShortcutOrSaysWhatIsWrong) {
  const ParseCase& test = GetParam();
  auto parsed = platform::parse_accelerator(test.text);
  if (test.parsed) {
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), *test.parsed);
  } else {
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, test.error);
  }
}

// Command, meta and both CmdOrCtrl spellings are all stored as Super. That is why
// "Cmd+CmdOrCtrl+K" counts as a repeat although its two names differ: the second one finds Super
// already set.
const ParseCase kParseCases[] = {
    {"cmd_or_ctrl_is_command", "CmdOrCtrl+Shift+K",
     platform::Accelerator{bits({Modifier::Super, Modifier::Shift}), 'k'}, ""},
    {"command_or_control_long_form", "CommandOrControl+Q",
     platform::Accelerator{bits({Modifier::Super}), 'q'}, ""},
    {"meta_is_stored_as_command", "meta+w", platform::Accelerator{bits({Modifier::Super}), 'w'}, ""},
    {"control_stays_control", "Control+Command+F",
     platform::Accelerator{bits({Modifier::Control, Modifier::Super}), 'f'}, ""},
    {"option_is_alt", "Cmd+Option+H", platform::Accelerator{bits({Modifier::Super, Modifier::Alt}), 'h'},
     ""},
    {"letter_case_of_names_and_key", "CTRL+ALT+Z",
     platform::Accelerator{bits({Modifier::Control, Modifier::Alt}), 'z'}, ""},
    {"digit_key", "Ctrl+1", platform::Accelerator{bits({Modifier::Control}), '1'}, ""},
    {"bare_key", "k", platform::Accelerator{0, 'k'}, ""},
    {"empty", "", std::nullopt, "invalid accelerator \"\": an empty part between \"+\""},
    {"trailing_plus", "Ctrl+", std::nullopt,
     "invalid accelerator \"Ctrl+\": an empty part between \"+\""},
    {"modifiers_only", "Ctrl+Shift", std::nullopt,
     "invalid accelerator \"Ctrl+Shift\": it has no key after the modifiers"},
    {"unknown_modifier", "Hyper+K", std::nullopt,
     "invalid accelerator \"Hyper+K\": \"Hyper\" is not a modifier"},
    {"two_keys", "Ctrl+K+L", std::nullopt, "invalid accelerator \"Ctrl+K+L\": \"K\" is not a modifier"},
    {"named_key", "Ctrl+F11", std::nullopt,
     "invalid accelerator \"Ctrl+F11\": the key \"F11\" is not a letter or a digit"},
    {"punctuation_key", "Ctrl+-", std::nullopt,
     "invalid accelerator \"Ctrl+-\": the key \"-\" is not a letter or a digit"},
    {"repeated_modifier", "Cmd+CmdOrCtrl+K", std::nullopt,
     "invalid accelerator \"Cmd+CmdOrCtrl+K\": \"CmdOrCtrl\" repeats a modifier"},
};

INSTANTIATE_TEST_SUITE_P(Platform, ParseAccelerator, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AcceleratorText, ReadsBackAsTheSameShortcut) {
  // Only texts in the writer's own spelling can come back unchanged: Command before Control,
  // Command before Shift, and a capital key. "Q" is stored as 'q' and written as "Q" again, while
  // "meta+w" would come back spelt otherwise.
  for (const char* text : {"Command+Shift+Z", "Command+Control+F", "Alt+1", "Q"}) {
    auto parsed = platform::parse_accelerator(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(platform::accelerator_text(parsed.value()), text);
  }
}

}  // namespace
