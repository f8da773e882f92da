// "plugin:path|...": every command through the bridge, with the exact result or error text;
// resolve_directory for a made-up user, under the XDG and the macOS layout.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/path_module.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using modules::DirectoryLayout;
using nlohmann::json;

// Adds the module's prefix, so rows hold the bare command. In this namespace testing:: means
// bridge::testing; GoogleTest has to be written ::testing, with the leading colons.
Answer call(Harness&, platform::headless::Controller& c, const std::string& command, const json& args) {
  return testing::call(c, "plugin:path|" + command, args);
}

// One call and its exact answer. With status "ok", value is the command's result; with "error", it
// is the full error text.
struct CommandCase {
  const char* name;
  const char* command;
  json args;
  const char* status;
  json value;
};

// Traces for the less obvious rows: in /a/b/../../../c/./d/ two parents lead back to the root, the
// third stays there, and the trailing slash is kept, giving /c/d/. Joining "a", "", "/b", "../c"
// skips the empty part, does not restart at /b, and folds a/b/../c into a/c. Resolving /srv, www/,
// ../logs goes into www and out again. Empty arguments are spelled json::array() or
// json::object(), because empty braces would make a null.
const CommandCase kCommands[] = {
    {"NormalizeParents", "normalize", {{"path", "/a/b/../../../c/./d/"}}, "ok", "/c/d/"},
    {"NormalizeEmpty", "normalize", {{"path", ""}}, "ok", "."},
    {"JoinParts", "join", {{"paths", {"a", "", "/b", "../c"}}}, "ok", "a/c"},
    {"JoinNothing", "join", {{"paths", json::array()}}, "ok", "."},
    {"ResolveAbsolute", "resolve", {{"paths", {"/srv", "www/", "../logs"}}}, "ok", "/srv/logs"},
    {"DirnameTrailing", "dirname", {{"path", "/usr/lib/"}}, "ok", "/usr"},
    {"DirnameRoot", "dirname", {{"path", "/"}}, "ok", "/"},
    {"BasenameWithExt", "basename", {{"path", "/tmp/photo.jpg"}, {"ext", ".jpg"}}, "ok", "photo"},
    {"BasenameNullExt", "basename", {{"path", "/tmp/photo.jpg"}, {"ext", nullptr}}, "ok", "photo.jpg"},
    {"ExtnameDotFile", "extname", {{"path", "/home/u/.bashrc"}}, "ok", ""},
    {"ExtnameLast", "extname", {{"path", "a.tar.gz"}}, "ok", ".gz"},
    {"IsAbsoluteYes", "is_absolute", {{"path", "/x"}}, "ok", true},
    {"IsAbsoluteNo", "is_absolute", {{"path", "x/"}}, "ok", false},
    {"MissingPath", "dirname", json::object(), "error",
     "invalid args `path` for command `dirname`: command dirname missing required key path"},
    {"PathNotAString",
     "normalize",
     {{"path", 7}},
     "error",
     "invalid args `path` for command `normalize`: [json.exception.type_error.302] type must be string, but is number"},
    {"PathsNotAList",
     "join",
     {{"paths", "a/b"}},
     "error",
     "invalid args `paths` for command `join`: [json.exception.type_error.302] type must be array, but is string"},
    {"PathsHoldANumber",
     "resolve",
     {{"paths", {"a", 1}}},
     "error",
     "invalid args `paths` for command `resolve`: [json.exception.type_error.302] type must be string, but is number"},
    {"NulInPath",
     "basename",
     {{"path", std::string("a\0b", 3)}},
     "error",
     "invalid args `path` for command `basename`: a path must not contain a NUL character"},
    {"ExtNotAString",
     "basename",
     {{"path", "a.b"}, {"ext", false}},
     "error",
     "invalid args `ext` for command `basename`: [json.exception.type_error.302] type must be string, but is boolean"},
    {"UnknownDirectory",
     "resolve_directory",
     {{"directory", "appData"}},
     "error",
     "invalid args `directory` for command `resolve_directory`: unknown directory \"appData\""},
    {"DirectoryMissing", "resolve_directory", json::object(), "error",
     "invalid args `directory` for command `resolve_directory`: command resolve_directory missing required key "
     "directory"},
    {"UnknownCommand", "exists", {{"path", "/"}}, "error", "Command exists not found"},
};

class PathCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PathCommands, AnswerExactly) {
  // Declared before the harness, so it is destroyed after the harness that was built with it.
  AllowAll policy;
  Harness h(policy);
  h.run([&](platform::headless::Controller& c) {
    auto outcome = call(h, c, GetParam().command, GetParam().args);
    EXPECT_EQ(outcome.status, GetParam().status);
    // Compares JSON values, so the type counts: the boolean true would not match the string
    // "true".
    EXPECT_EQ(outcome.value, GetParam().value);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, PathCommands, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// No part is absolute, so the working directory is the base: "a" and ".." cancel out and "b"
// remains. The expected path is computed at run time, since the test may be started from any
// folder.
TEST(PathCommandsResolve, RelativePartsStartAtTheWorkingDirectory) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](platform::headless::Controller& c) {
    auto outcome = call(h, c, "resolve", {{"paths", {"a", "..", "b"}}});
    EXPECT_EQ(outcome.status, "ok");
    EXPECT_EQ(outcome.value, (std::filesystem::current_path() / "b").string());
  });
}

TEST(PathCommandsData, PageScriptHoldsSeparatorAndDelimiter) {
  modules::PathModule module;
  auto scripts = module.page_scripts();
  // Stops the test if there is no script, as the next line indexes the first one.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].source.find("sep: '/', delimiter: ':'"), std::string::npos);
}

// ----- resolve_directory ------------------------------------------------------------------

struct User {
  // Unset stands for a user without a home folder; sources_of turns that into an error result, not
  // into an empty path.
  std::optional<std::string> home = "/home/tester";
  std::map<std::string, std::string> variables;
  // Contents by full path. The lookup is exact, so the module must ask for precisely the path used
  // as the key.
  std::map<std::string, std::string> files;
  std::string identifier = "com.quorvane.desktop";
};

// Turns a made-up user into the functions the path module asks, so that no case depends on the
// environment or the files of the machine running it. Each function that needs user data holds its
// own copy of it; the test passes a temporary User, which is gone before a command is answered.
modules::DirectorySources sources_of(const User& user) {
  modules::DirectorySources sources;
  sources.identifier = user.identifier;
  sources.home = [home = user.home]() -> base::Result<std::string, std::string> {
    if (!home) return base::Unexpected{std::string("the current user has no home folder")};
    return *home;
  };
  // An absent variable gives nullopt while an empty one gives "", so the table can test both cases
  // apart.
  sources.variable = [variables = user.variables](const char* name) -> std::optional<std::string> {
    auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional(it->second);
  };
  sources.read_file = [files = user.files](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional(it->second);
  };
  // Ends in Contents/MacOS so that the layouts can be told apart: under Xdg the Resource directory
  // is this folder itself, under MacOs it is the sibling Contents/Resources.
  sources.program_directory = []() -> base::Result<std::string, std::string> {
    return std::string("/opt/quorvane/Contents/MacOS");
  };
  return sources;
}

// XDG_CONFIG_HOME ends in a slash on purpose: results built from it must not contain a doubled
// slash.
const std::map<std::string, std::string> kXdgVariables = {
    {"XDG_DATA_HOME", "/xdg/data"},        {"XDG_CONFIG_HOME", "/xdg/config/"},
    {"XDG_CACHE_HOME", "/xdg/cache"},      {"XDG_STATE_HOME", "/xdg/state"},
    {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"},
};

// Each line tries one rule of the reader. A leading $HOME is replaced by the home folder, but
// $HOMEPAGE is another name and doesn't count. Blanks around the name and the equals sign are
// allowed, and \" inside the value becomes a plain quote. A relative path is ignored, a line
// behind # is a comment, and of two lines for the pictures folder the last wins, its trailing
// slash dropped.
const std::string kUserDirs =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
    "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
    "  XDG_DOCUMENTS_DIR = \"/data/Dokumente \\\"alt\\\"\"\n"
    "XDG_MUSIC_DIR=\"relative/Music\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
    "XDG_PICTURES_DIR=\"$HOME/Fotos/\"\n"
    "#XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
    "XDG_PUBLICSHARE_DIR=\"$HOMEPAGE/Public\"\n";

User xdg_user() {
  User user;
  user.variables = kXdgVariables;
  // The key has one slash after config although the variable ends in one. A path put together with
  // two would miss the file, and the user-dirs rows would fail.
  user.files["/xdg/config/user-dirs.dirs"] = kUserDirs;
  return user;
}

// Has a home and an identifier but no variables and no files, so it brings out the defaults.
User bare_user() { return User{}; }

// Variables that are set but must count as unset: two relative paths and an empty text. The
// answers have to equal those of a user without them.
User relative_variables_user() {
  User user;
  user.variables = {{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", ""}, {"TMPDIR", "tmp"}};
  return user;
}

// Without a home and without variables there is nothing to derive a default from, so a lookup such
// as AppData has to fail.
User homeless_user() {
  User user;
  user.home = std::nullopt;
  return user;
}

// Lacks only the application's identifier, which the App directories need as their last or next to
// last folder.
User anonymous_app_user() {
  User user;
  user.identifier.clear();
  return user;
}

// The bytes FF and FE don't occur in UTF-8. The path can't be put in a JSON answer as it is, so
// the command must report an error and not a repaired path that names another folder.
User non_utf8_user() {
  User user;
  user.variables = {{"XDG_CACHE_HOME", "/xdg/\xff\xfe"}};
  return user;
}

struct DirectoryCase {
  const char* name;
  // A function, not a User, so that each case builds its own user when it runs and the table stays
  // small.
  User (*user)();
  DirectoryLayout layout;
  json args;
  const char* status;
  json value;
};

// The layouts differ in more than their base folders. AppLog is the state folder, the identifier
// and then logs under Xdg, but Library/Logs and the identifier on macOS. Desktop falls back to a
// folder in the home without a user-dirs file, while Downloads is an error under Xdg and a fixed
// folder on macOS. Temp has a default, /tmp, but Runtime has none. An optional path is appended
// and then normalized: db/../store.json after the AppData folder leaves store.json directly in it.
const DirectoryCase kDirectories[] = {
    // XDG Base Directory, from the variables.
    {"XdgAppData",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppData"}},
     "ok",
     "/xdg/data/com.quorvane.desktop"},
    {"XdgAppConfig",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppConfig"}},
     "ok",
     "/xdg/config/com.quorvane.desktop"},
    {"XdgAppCache",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppCache"}},
     "ok",
     "/xdg/cache/com.quorvane.desktop"},
    {"XdgAppLog",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppLog"}},
     "ok",
     "/xdg/state/com.quorvane.desktop/logs"},
    {"XdgAppLocalData",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppLocalData"}},
     "ok",
     "/xdg/data/com.quorvane.desktop"},
    {"XdgRuntime", xdg_user, DirectoryLayout::Xdg, {{"directory", "Runtime"}}, "ok", "/run/user/1000"},
    {"XdgTemp", xdg_user, DirectoryLayout::Xdg, {{"directory", "Temp"}}, "ok", "/var/tmp"},
    {"XdgWithPath",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppData"}, {"path", "db/../store.json"}},
     "ok",
     "/xdg/data/com.quorvane.desktop/store.json"},
    // XDG Base Directory defaults: unset, empty or relative variables count for nothing.
    {"DefaultData",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Data"}},
     "ok",
     "/home/tester/.local/share"},
    {"DefaultConfig",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppConfig"}},
     "ok",
     "/home/tester/.config/com.quorvane.desktop"},
    {"DefaultCache",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Cache"}},
     "ok",
     "/home/tester/.cache"},
    {"DefaultState",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "State"}},
     "ok",
     "/home/tester/.local/state"},
    {"DefaultTemp", bare_user, DirectoryLayout::Xdg, {{"directory", "Temp"}}, "ok", "/tmp"},
    {"RelativeDataIgnored",
     relative_variables_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppData"}},
     "ok",
     "/home/tester/.local/share/com.quorvane.desktop"},
    {"EmptyConfigIgnored",
     relative_variables_user,
     DirectoryLayout::Xdg,
     {{"directory", "Config"}},
     "ok",
     "/home/tester/.config"},
    {"RelativeTempIgnored",
     relative_variables_user,
     DirectoryLayout::Xdg,
     {{"directory", "Temp"}},
     "ok",
     "/tmp"},
    {"NoRuntime",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Runtime"}},
     "error",
     "no runtime directory: XDG_RUNTIME_DIR is not set"},
    // xdg-user-dirs.
    {"UserDesktop",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Desktop"}},
     "ok",
     "/home/tester/Schreibtisch"},
    {"UserDownloads",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Downloads"}},
     "ok",
     "/home/tester/Downloads"},
    {"UserDocumentsEscaped",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Documents"}},
     "ok",
     "/data/Dokumente \"alt\""},
    {"UserPicturesLastLineWins",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Pictures"}},
     "ok",
     "/home/tester/Fotos"},
    {"UserMusicRelativeIgnored",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Music"}},
     "error",
     "no Music directory is configured for this user (XDG_MUSIC_DIR in user-dirs.dirs)"},
    {"UserVideosCommentedOut",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Videos"}},
     "error",
     "no Videos directory is configured for this user (XDG_VIDEOS_DIR in user-dirs.dirs)"},
    {"UserPublicNotHome",
     xdg_user,
     DirectoryLayout::Xdg,
     {{"directory", "Public"}},
     "error",
     "no Public directory is configured for this user (XDG_PUBLICSHARE_DIR in user-dirs.dirs)"},
    {"DesktopWithoutUserDirs",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Desktop"}},
     "ok",
     "/home/tester/Desktop"},
    {"DownloadsWithoutUserDirs",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Downloads"}},
     "error",
     "no Downloads directory is configured for this user (XDG_DOWNLOAD_DIR in user-dirs.dirs)"},
    {"Home", bare_user, DirectoryLayout::Xdg, {{"directory", "Home"}}, "ok", "/home/tester"},
    {"Resource",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Resource"}},
     "ok",
     "/opt/quorvane/Contents/MacOS"},
    // Failures of the user's setup.
    {"NoHome",
     homeless_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppData"}},
     "error",
     "the current user has no home folder"},
    {"NoIdentifier",
     anonymous_app_user,
     DirectoryLayout::Xdg,
     {{"directory", "AppCache"}},
     "error",
     "the application identifier is not known"},
    {"NotUtf8",
     non_utf8_user,
     DirectoryLayout::Xdg,
     {{"directory", "Cache"}},
     "error",
     "the Cache directory is not valid UTF-8"},
    {"PathNotAString",
     bare_user,
     DirectoryLayout::Xdg,
     {{"directory", "Home"}, {"path", 1}},
     "error",
     "invalid args `path` for command `resolve_directory`: [json.exception.type_error.302] type must be string, "
     "but is number"},
    // The macOS layout: the application's folders as the configuration has them, whatever
    // the XDG variables say.
    {"MacAppData",
     xdg_user,
     DirectoryLayout::MacOs,
     {{"directory", "AppData"}},
     "ok",
     "/home/tester/Library/Application Support/com.quorvane.desktop"},
    {"MacAppConfig",
     xdg_user,
     DirectoryLayout::MacOs,
     {{"directory", "AppConfig"}},
     "ok",
     "/home/tester/Library/Application Support/com.quorvane.desktop"},
    {"MacAppCache",
     xdg_user,
     DirectoryLayout::MacOs,
     {{"directory", "AppCache"}},
     "ok",
     "/home/tester/Library/Caches/com.quorvane.desktop"},
    {"MacAppLog",
     xdg_user,
     DirectoryLayout::MacOs,
     {{"directory", "AppLog"}},
     "ok",
     "/home/tester/Library/Logs/com.quorvane.desktop"},
    {"MacVideos",
     xdg_user,
     DirectoryLayout::MacOs,
     {{"directory", "Videos"}},
     "ok",
     "/home/tester/Movies"},
    {"MacDownloads",
     bare_user,
     DirectoryLayout::MacOs,
     {{"directory", "Downloads"}},
     "ok",
     "/home/tester/Downloads"},
    {"MacResource",
     bare_user,
     DirectoryLayout::MacOs,
     {{"directory", "Resource"}},
     "ok",
     "/opt/quorvane/Contents/Resources"},
    {"MacNoRuntime",
     bare_user,
     DirectoryLayout::MacOs,
     {{"directory", "Runtime"}},
     "error",
     "macOS has no Runtime directory"},
};

class ResolveDirectory : public ::testing::TestWithParam<DirectoryCase> {};

// Runs the lookup through the whole bridge, not on the module directly, so argument errors and the
// form of the answer are covered as well.
TEST_P(ResolveDirectory, ByThePlatformsConvention) {
  AllowAll policy;
  Harness h(policy);
  // Replaces the bridge's own path module, which reads this process's user.
  h.bridge->add_module(
      std::make_shared<modules::PathModule>(sources_of(GetParam().user()), GetParam().layout));
  // Starts after the module has been replaced, so that the command is answered for the made-up
  // user.
  h.run([&](platform::headless::Controller& c) {
    auto outcome = call(h, c, "resolve_directory", GetParam().args);
    EXPECT_EQ(outcome.status, GetParam().status);
    // The path on success or the error text on failure; the status checked before it tells which
    // of them the row means.
    EXPECT_EQ(outcome.value, GetParam().value);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ResolveDirectory, ::testing::ValuesIn(kDirectories),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
