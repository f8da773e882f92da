// The pure readers the transports use: identifiers from URLs, header numbers, UTF-8 repair,
// and the page scripts built from their files.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "bridge/call.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme_request.h"

namespace bridge {
namespace {

struct IdentifierCase {
  const char* name;
  std::string url;
  std::string identifier;
};

const IdentifierCase kIdentifiers[] = {
    {"Plain", "ipc://localhost/plugin:window|title", "plugin:window|title"},
    {"Encoded", "ipc://localhost/plugin%3Awindow%7Ctitle", "plugin:window|title"},
    {"LowerCaseHex", "ipc://localhost/a%2fb", "a/b"},
    {"BrokenEscapeKept", "ipc://localhost/100%", "100%"},
    {"BrokenEscapeKeptMidway", "ipc://localhost/a%zzb%4", "a%zzb%4"},
    {"QueryDropped", "ipc://localhost/cmd?x=1", "cmd"},
    {"FragmentDropped", "ipc://localhost/cmd#x", "cmd"},
    {"NoPath", "ipc://localhost", ""},
    {"RootOnly", "ipc://localhost/", ""},
    {"OnlyOneSlashRemoved", "ipc://localhost//x", "/x"},
    {"InvalidUtf8Replaced", "ipc://localhost/%C3%28", "\xEF\xBF\xBD("},
    {"TruncatedSequenceReplaced", "ipc://localhost/%E2%82", "\xEF\xBF\xBD"},
    {"SurrogateReplaced", "ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"ValidUtf8Kept", "ipc://localhost/%E2%82%AC", "\xE2\x82\xAC"},
    {"NulByteKept", "ipc://localhost/a%00b", std::string("a\0b", 3)},
    {"Garbage", "::::", ":::"},
};

class IdentifierFromUrl : public ::testing::TestWithParam<IdentifierCase> {};
TEST_P(IdentifierFromUrl, Decodes) { EXPECT_EQ(identifier_from_url(GetParam().url), GetParam().identifier); }
INSTANTIATE_TEST_SUITE_P(Bridge, IdentifierFromUrl, ::testing::ValuesIn(kIdentifiers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeaderNumbers, OnlyPlainDecimal32Bit) {
  EXPECT_EQ(parse_u32("0"), 0u);
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_EQ(parse_u32("00012"), 12u);
  for (const char* bad : {"", "4294967296", "+1", "-0", " 1", "1 ", "0x10", "1e3", "99999999999999999999"})
    EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
}

TEST(HeaderValues, VisibleAsciiOrTab) {
  EXPECT_TRUE(is_visible_ascii("abc ~\t"));
  EXPECT_TRUE(is_visible_ascii(""));
  EXPECT_FALSE(is_visible_ascii("a\nb"));
  EXPECT_FALSE(is_visible_ascii("\x7F"));
  EXPECT_FALSE(is_visible_ascii("caf\xC3\xA9"));
}

TEST(PageScripts, FillEveryPlaceholderAndKeepTheKeyInTheTransport) {
  page::ScriptValues values{"K3y\"with\\quote", "localhost", "main", "main"};
  auto scripts = page::bridge_scripts(values).value();
  ASSERT_EQ(scripts.size(), 4u);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].source.find("@@"), std::string::npos) << "script " << i;
    EXPECT_EQ(scripts[i].scope, platform::FrameScope::MainFrameOnly);
    // Only the transport holds the key, escaped inside its string.
    EXPECT_EQ(scripts[i].source.find("K3y\\\"with\\\\quote") != std::string::npos, i == 1) << "script " << i;
  }
  EXPECT_NE(scripts[1].source.find("\"plugin:__QUORVANE_CHANNEL__|fetch\""), std::string::npos);
  EXPECT_NE(scripts[1].source.find("\"ipc://localhost/\""), std::string::npos);
  EXPECT_NE(scripts[2].source.find("label: \"main\""), std::string::npos);
  // The fourth script holds pattern, ipc, core and event delivery in that order.
  const std::string& core = scripts[3].source;
  auto pattern = core.find("'brownfield'");
  auto ipc = core.find("'ipc'");
  auto invoke = core.find("'invoke'");
  auto deliver = core.find("__internal_unstable_listeners_function_id__");
  ASSERT_NE(deliver, std::string::npos);
  EXPECT_LT(pattern, ipc);
  EXPECT_LT(ipc, invoke);
  EXPECT_LT(invoke, deliver);
}

TEST(PageScripts, ValuesAreNotReadAsPlaceholders) {
  page::ScriptValues values{"@@LOOPBACK_HOST@@", "localhost", "main", "main"};
  auto transport = page::bridge_scripts(values).value()[1].source;
  EXPECT_NE(transport.find("const INVOKE_KEY = \"@@LOOPBACK_HOST@@\""), std::string::npos);
}

struct FillCase {
  const char* name;
  std::string text;
  std::string expected;  // the filled text, or the error
  bool ok;
};

const FillCase kFills[] = {
    {"NameFilled", "x = \"@@BRIDGE_OBJECT@@\";", "x = \"__QUORVANE_INTERNALS__\";", true},
    {"UnknownPlaceholderIsRefused", "x = \"@@BRIDGE_OBJEKT@@\";", "unknown placeholder @@BRIDGE_OBJEKT@@", false},
    // A script without run values cannot receive the invoke key by mistake.
    {"RunValueIsUnknownToNameOnlyScripts", "k = \"@@INVOKE_KEY@@\";", "unknown placeholder @@INVOKE_KEY@@", false},
    {"LowerCaseIsNoPlaceholder", "a @@x@@ b", "a @@x@@ b", true},
    {"LoneMarksAreText", "a @@ b @@@@ c", "a @@ b @@@@ c", true},
    {"UnclosedIsText", "a @@BRIDGE_OBJECT b", "a @@BRIDGE_OBJECT b", true},
};

class FillNames : public ::testing::TestWithParam<FillCase> {};
TEST_P(FillNames, FillsKnownNamesAndRefusesUnknownPlaceholders) {
  auto filled = page::fill_names(GetParam().text);
  ASSERT_EQ(filled.has_value(), GetParam().ok);
  EXPECT_EQ(filled.has_value() ? filled.value() : filled.error(), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Bridge, FillNames, ::testing::ValuesIn(kFills),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageScripts, EveryEmbeddedScriptFills) {
  auto checked = page::check_embedded_scripts();
  EXPECT_TRUE(checked.has_value()) << checked.error();
}

// The names belong to bridge/names.h; a page script that spelled one would go on using it
// after the name changed there. "ipc" is also the page's own `ipc` global and bridge
// member, which are fixed names, not the scheme's or the message handler's.
TEST(PageScripts, NoScriptFileSpellsABridgeName) {
  std::size_t files = 0;
  for (const char* folder : {"bridge", "services", "shell"}) {
    const std::filesystem::path root = std::filesystem::path(QUORVANE_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().extension() != ".js") continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& [placeholder, name] : page::names()) {
        if (name == "ipc") continue;
        EXPECT_EQ(text.str().find(name), std::string::npos)
            << entry.path() << " spells " << name << "; write " << placeholder << " instead";
      }
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace bridge
