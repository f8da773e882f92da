/*
 * Converts shortcuts between text and a modifier mask plus one key. The parser walks the
 * "+"-separated parts from left to right, looks up every part but the last in a lower-case name
 * table, and takes the last as the key. The writer goes the other way with one fixed spelling per
 * modifier, so text that went through both comes back normalised: "shift+ctrl+k" becomes
 * "Control+Shift+K".
 */
#include "platform/accelerator.h"

#include <array>
#include <cctype>
#include <optional>

namespace platform {
namespace {

// The token in double quotes, for an error text.
std::string quoted(std::string_view token) {
  std::string text = "\"";
  text += token;
  text += '"';
  return text;
}

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

// Names must be in lower case here, because the lookup lowers the token before it compares.
constexpr std::array<ModifierName, 11> kModifierNames{{
    {"shift", Modifier::Shift},
    {"control", Modifier::Control},
    {"ctrl", Modifier::Control},
    {"alt", Modifier::Alt},
    {"option", Modifier::Alt},
    {"command", Modifier::Super},
    {"cmd", Modifier::Super},
    {"super", Modifier::Super},
    {"meta", Modifier::Super},
    {"commandorcontrol", Modifier::Super},
    {"cmdorctrl", Modifier::Super},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
  // non-ASCII byte can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Modifier> modifier_named(std::string_view token) {
  const std::string name = lower(token);
  for (const ModifierName& entry : kModifierNames)
    if (entry.name == name) return entry.modifier;
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  auto invalid = [&](const std::string& why) {
    return fail("invalid accelerator \"" + std::string(text) + "\": " + why);
  };
  Accelerator accelerator;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    // For "CmdOrCtrl+Shift+K" the parts start at 0, 10 and 16. A trailing "+" leaves start at the
    // text's end, where substr yields an empty token, so "Ctrl+" fails below just as empty text
    // does.
    std::string_view token = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
    bool last = plus == std::string_view::npos;
    if (token.empty()) return invalid("an empty part between \"+\"");
    if (last) {
      // Tested before the length, so "Ctrl+Shift" is reported as lacking a key instead of having a
      // bad one.
      if (modifier_named(token)) return invalid("it has no key after the modifiers");
      if (token.size() != 1 || !std::isalnum(static_cast<unsigned char>(token[0])))
        return invalid("the key " + quoted(token) + " is not a letter or a digit");
      accelerator.key = static_cast<char>(std::tolower(static_cast<unsigned char>(token[0])));
      return accelerator;
    }
    auto modifier = modifier_named(token);
    if (!modifier) return invalid(quoted(token) + " is not a modifier");
    auto bit = static_cast<unsigned>(*modifier);
    // Aliases share a bit, so "Cmd+Super+K" counts as a repeat too.
    if (accelerator.modifiers & bit) return invalid(quoted(token) + " repeats a modifier");
    accelerator.modifiers |= bit;
    start = plus + 1;
  }
}

std::string accelerator_text(const Accelerator& accelerator) {
  std::string out;
  auto add = [&](Modifier modifier, std::string_view name) {
    if (accelerator.modifiers & static_cast<unsigned>(modifier)) {
      out += name;
      out += '+';
    }
  };
  add(Modifier::Super, "Command");
  add(Modifier::Control, "Control");
  add(Modifier::Alt, "Alt");
  add(Modifier::Shift, "Shift");
  out += static_cast<char>(std::toupper(static_cast<unsigned char>(accelerator.key)));
  return out;
}

}  // namespace platform
