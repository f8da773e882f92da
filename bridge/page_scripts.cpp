/*
 * Turns the embedded script texts into scripts ready for the page by replacing their placeholders
 * with shared names and run values. One substitution routine serves all of them and stops with an
 * error at a placeholder it does not know. Scripts that need run values are filled on each call,
 * while those that need only names are filled once, on first use, and kept. The accessors of the
 * kept scripts rely on that fill having succeeded, which check_embedded_scripts() reports.
 */
#include "bridge/page_scripts.h"

#include "base/js_string.h"
#include "bridge/names.h"
#include "quorvane_bridge_embedded.h"

namespace bridge::page {

namespace {

using Substitution = std::pair<std::string_view, std::string_view>;

// The placeholders already stand between quotes in the scripts, so the literal's own pair is cut
// off: ipc becomes "ipc" with 5 characters, and substr(1, 3) gives ipc again.
std::string escaped(std::string_view value) {
  std::string quoted = base::js_string_literal(value);
  return quoted.substr(1, quoted.size() - 2);
}

// Lower-case letters do not count, so "@@name@@" is ordinary text and not an unknown placeholder.
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// One pass over the text, so that a value containing "@@" is never read as a placeholder.
base::Result<std::string, std::string> substitute(std::string_view text,
                                                  const std::vector<Substitution>& substitutions) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // On the last character compare() sees only one character, which cannot equal "@@", so nothing
    // is read past the end.
    if (text.compare(at, 2, "@@") == 0) {
      std::size_t end = at + 2;
      while (end < text.size() && is_name_char(text[end])) ++end;
      // Requires at least one name character and a closing "@@". For "@@SCHEME@@" at position 0,
      // `end` stops at 8, the placeholder is 10 characters long and the scan goes on at 10.
      if (end > at + 2 && text.compare(end, 2, "@@") == 0) {
        const std::string_view placeholder = text.substr(at, end + 2 - at);
        const Substitution* found = nullptr;
        for (const auto& substitution : substitutions)
          if (substitution.first == placeholder) found = &substitution;
        // The whole name has to match, so @@INVOKE_KEY_HEADER@@ is never taken for @@INVOKE_KEY@@
        // with text after it.
        if (found == nullptr) return base::Unexpected{"unknown placeholder " + std::string(placeholder)};
        out += escaped(found->second);
        at = end + 2;
        continue;
      }
    }
    // Also reached by an "@@" that opens no placeholder. Advancing by just one character matters
    // there: in "@@@SCHEME@@" the first "@" is copied and the placeholder is then found at
    // position 1.
    out += text[at++];
  }
  return out;
}

platform::PageScript main_frame(std::string source) {
  return {std::move(source), platform::FrameScope::MainFrameOnly};
}

struct NamedFile {
  std::string_view file;
  std::string_view (*text)();
};

// The scripts that carry no run value, filled once.
struct NameFilled {
  std::string listen, channel_bytes, channel_fetch, event_module, path_module;
};

// Puts the file name in front, giving errors such as "listen.js: unknown placeholder @@X@@".
base::Result<std::string, std::string> fill_file(const NamedFile& file) {
  auto filled = fill_names(file.text());
  if (!filled.has_value()) return base::Unexpected{std::string(file.file) + ": " + filled.error()};
  return filled;
}

base::Result<NameFilled, std::string> fill_name_only_files() {
  NameFilled filled;
  // Ties each file to the field that receives its text; the pointers refer to the local `filled`,
  // which is returned only after the loop has written through them.
  const std::pair<NamedFile, std::string*> files[] = {
      {{"listen.js", embedded::listen_js_text}, &filled.listen},
      {{"channel_bytes.js", embedded::channel_bytes_js_text}, &filled.channel_bytes},
      {{"channel_fetch.js", embedded::channel_fetch_js_text}, &filled.channel_fetch},
      {{"event_module.js", embedded::event_module_js_text}, &filled.event_module},
      {{"path_module.js", embedded::path_module_js_text}, &filled.path_module},
  };
  for (const auto& [file, target] : files) {
    // A function expression is followed by its arguments: no trailing newline in between.
    *target = QUORVANE_TRY(fill_file(file));
    while (!target->empty() && (target->back() == '\n' || target->back() == ' ')) target->pop_back();
  }
  return filled;
}

// The static is initialised once even when several threads arrive together. A failure is kept as
// well, so later calls see the same error and no retry takes place.
const base::Result<NameFilled, std::string>& name_filled() {
  static const base::Result<NameFilled, std::string> filled = fill_name_only_files();
  return filled;
}

}  // namespace

// Matching is by whole placeholder, so the order of the rows has no effect. The scheme and the
// message handler have rows of their own although both values are "ipc", so either can change
// alone.
const std::vector<Substitution>& names() {
  static const std::vector<Substitution> kNames = {
      {"@@BRIDGE_OBJECT@@", names::kBridgeObject},
      {"@@SHELL_FLAG@@", names::kShellFlag},
      {"@@LISTENERS_OBJECT@@", names::kListenersObject},
      {"@@LISTENERS_FUNCTION@@", names::kListenersFunction},
      {"@@EVENT_PLUGIN_OBJECT@@", names::kEventPluginObject},
      {"@@CALLBACK_ENTRY@@", names::kCallbackEntry},
      {"@@BYTES_CALLBACK_ENTRY@@", names::kBytesCallbackEntry},
      {"@@CALLBACK_BATCH_ENTRY@@", names::kCallbackBatchEntry},
      {"@@EVENT_ENTRY@@", names::kEventEntry},
      {"@@SCHEME@@", names::kScheme},
      {"@@MESSAGE_HANDLER@@", names::kMessageHandler},
      {"@@CALLBACK_HEADER@@", names::kCallbackHeader},
      {"@@ERROR_HEADER@@", names::kErrorHeader},
      {"@@INVOKE_KEY_HEADER@@", names::kInvokeKeyHeader},
      {"@@RESPONSE_HEADER@@", names::kResponseStatusHeader},
      {"@@CHANNEL_ID_HEADER@@", names::kChannelIdHeader},
      {"@@INVOKE_KEY_FIELD@@", names::kInvokeKeyField},
      {"@@TO_WIRE@@", names::kToWireMethod},
      {"@@CHANNEL_FETCH@@", names::kChannelFetch},
  };
  return kNames;
}

// Run values are unknown here: a text containing @@WINDOW_LABEL@@, for example, fails and has to
// go through fill().
base::Result<std::string, std::string> fill_names(std::string_view text) {
  return substitute(text, names());
}

base::Result<std::string, std::string> fill(std::string_view text, const ScriptValues& values) {
  // Works on a copy, so one call's run values never enter the shared list. The added views point
  // into `values`, which outlives the substitution.
  std::vector<Substitution> substitutions = names();
  substitutions.insert(substitutions.end(), {
                                                {"@@INVOKE_KEY@@", values.invoke_key},
                                                {"@@LOOPBACK_HOST@@", values.loopback_host},
                                                {"@@WINDOW_LABEL@@", values.window_label},
                                                {"@@WEBVIEW_LABEL@@", values.webview_label},
                                            });
  return substitute(text, substitutions);
}

base::Result<std::string, std::string> core_part(CorePart part, const ScriptValues& values) {
  switch (part) {
    case CorePart::Pattern: return fill(embedded::pattern_js_text(), values);
    case CorePart::Ipc: return fill(embedded::ipc_js_text(), values);
    case CorePart::Core: return fill(embedded::core_js_text(), values);
    case CorePart::Event: return fill(embedded::event_js_text(), values);
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return base::Unexpected{std::string("no such part")};
}

base::Result<std::vector<platform::PageScript>, std::string> bridge_scripts(const ScriptValues& values) {
  // The parts are joined in the order CorePart declares, with a newline after each so that the end
  // of one cannot run into the start of the next.
  std::string core;
  for (auto part : {CorePart::Pattern, CorePart::Ipc, CorePart::Core, CorePart::Event})
    core += QUORVANE_TRY(core_part(part, values)) + "\n";
  std::vector<platform::PageScript> scripts;
  for (std::string_view text :
       {embedded::init_js_text(), embedded::transport_js_text(), embedded::metadata_js_text()})
    scripts.push_back(main_frame(QUORVANE_TRY(fill(text, values))));
  // Added last because the vector's order is the injection order.
  scripts.push_back(main_frame(std::move(core)));
  return scripts;
}

const std::string& page_function(PageFunction function) {
  const NameFilled& filled = name_filled().value();
  switch (function) {
    case PageFunction::Listen: return filled.listen;
    case PageFunction::ChannelBytes: return filled.channel_bytes;
    case PageFunction::ChannelFetch: return filled.channel_fetch;
  }
  // Not reached for a declared enumerator; it gives any other value a defined result.
  return filled.listen;
}

const std::string& event_module_script() { return name_filled().value().event_module; }
const std::string& path_module_script() { return name_filled().value().path_module; }

base::Result<void, std::string> check_embedded_scripts() {
  if (!name_filled().has_value()) return base::Unexpected{name_filled().error()};
  // Any sample values will do, because filling fails on unknown placeholders and not on what the
  // values contain. The scripts built here are dropped; only an error matters.
  QUORVANE_TRY(bridge_scripts({"key", "localhost", "main", "main"}));
  return {};
}

}  // namespace bridge::page
