/*
 * Checks the application context that make_context builds from a compiled record: its
 * configuration, package data, icon, content source, start addresses and folders. Most tests get
 * their context from context_of, which changes the build kind alone, so production and development
 * can both be tested in one build. Broken records check that bad input comes back as an error with
 * a message. The last part tests the search for the home folder against a scripted user database,
 * reached through a global pointer that each test sets and clears.
 */
#include "config/context.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/build_settings.h"
#include "config/window.h"
#include "resources/resources.h"

namespace {

using config::AppContext;
using config::AppFolder;
using config::BuildKind;

// Both end in "/", the form in which a parsed url with an empty path is written out, so they can
// be compared with href() directly.
const std::string kProductionHref = "https://" + std::string(config::build::kProductionHost) + "/";
const std::string kDevelopmentHref = "http://" + std::string(config::build::kLoopbackHost) + ":3456/";

// Starts from the record compiled into the program and replaces its kind. The check is an EXPECT
// because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
AppContext context_of(BuildKind kind) {
  config::CompiledRecord record = config::compiled_record();
  record.kind = kind;
  auto made = config::make_context(record);
  EXPECT_TRUE(made.has_value()) << (made.has_value() ? "" : made.error().message);
  return std::move(made).value();
}

TEST(Context, ConfigurationRecord) {
  AppContext context = context_of(BuildKind::Production);
  const config::ConfigurationRecord& c = context.configuration();
  EXPECT_EQ(c.product_name, "Quorvane");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "com.quorvane.desktop");
  EXPECT_EQ(context.identifier(), "com.quorvane.desktop");
  EXPECT_EQ(c.main_program_name, std::nullopt);
  // Has to stop the test on failure, since the lines below index the first window.
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_TRUE(c.windows[0] == config::main_window_definition());
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.security, config::security_settings());
  EXPECT_TRUE(c.macos_private_interfaces);
  EXPECT_FALSE(c.global_page_api);
  EXPECT_FALSE(c.gtk_application_id);
  const std::vector<std::string> icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                          "icons/icon.icns", "icons/icon.ico"};
  EXPECT_EQ(c.bundle.icon_files, icons);
  EXPECT_EQ(c.bundle.publisher, std::nullopt);
  EXPECT_EQ(c.bundle.copyright, std::nullopt);
  EXPECT_TRUE(c.module_settings.empty());
  EXPECT_TRUE(context.embedded_content().empty());
}

struct AddressCase {
  const char* name;
  // Selects which of the two configured addresses the case looks at.
  bool production;
  std::string href;
  std::string_view scheme;
  std::string_view hostname;
  std::optional<std::uint16_t> port;
};

class Address : public testing::TestWithParam<AddressCase> {};

TEST_P(Address, ParsedAbsoluteUrl) {
  const AddressCase& a = GetParam();
  AppContext context = context_of(BuildKind::Production);
  // The configuration holds both addresses whatever the build kind, so one production context
  // serves both cases.
  const base::url::Url& url = a.production ? context.configuration().production_address
                                           : context.configuration().development_address;
  EXPECT_EQ(url.href(), a.href);
  EXPECT_EQ(url.scheme(), a.scheme);
  EXPECT_EQ(url.hostname(), a.hostname);
  EXPECT_EQ(url.port(), a.port);
  EXPECT_EQ(url.pathname(), "/");
  EXPECT_EQ(url.query(), std::nullopt);
  EXPECT_EQ(url.fragment(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Context, Address,
                         testing::Values(AddressCase{"Production", true, kProductionHref, "https",
                                                     config::build::kProductionHost,
                                                     std::nullopt},  // 443, the scheme's default
                                         AddressCase{"Development", false, kDevelopmentHref, "http",
                                                     config::build::kLoopbackHost, 3456}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Context, PackageInformation) {
  AppContext context = context_of(BuildKind::Production);
  const config::PackageInfo& p = context.package_info();
  EXPECT_EQ(p.name, "Quorvane");
  EXPECT_EQ(p.version.major(), 1u);
  EXPECT_EQ(p.version.minor(), 0u);
  EXPECT_EQ(p.version.patch(), 0u);
  EXPECT_TRUE(p.version.pre_release().empty());
  EXPECT_TRUE(p.version.build_metadata().empty());
  EXPECT_EQ(p.version.to_string(), "1.0.0");
  EXPECT_EQ(p.authors, "you");
  EXPECT_EQ(p.description, "Quorvane");
  EXPECT_EQ(p.internal_name, "Quorvane");
}

TEST(Context, DefaultWindowIconIsTheStaticPixels) {
  AppContext context = context_of(BuildKind::Production);
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
  AppContext copy = context;
  const config::WindowIcon& icon = context.default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 x 32 pixels at 4 bytes each, for red, green, blue and alpha, make 4096.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Referenced, not copied: by the context and by every copy of it.
  EXPECT_EQ(icon.rgba.data(), resources::window_icon_rgba().data());
  EXPECT_EQ(copy.default_window_icon().rgba.data(), resources::window_icon_rgba().data());
}

TEST(ContentSource, IsPickedByBuildKind) {
  AppContext production = context_of(BuildKind::Production);
  AppContext development = context_of(BuildKind::Development);
  EXPECT_EQ(production.content_source().href(), kProductionHref);
  EXPECT_EQ(development.content_source().href(), kDevelopmentHref);
  // The kind passed in decides, not the context the configuration came from: both calls use the
  // production context's configuration and still get different addresses.
  EXPECT_EQ(config::content_source_for(BuildKind::Production, production.configuration()).href(),
            kProductionHref);
  EXPECT_EQ(config::content_source_for(BuildKind::Development, production.configuration()).href(),
            kDevelopmentHref);
}

TEST(ContentSource, ThisBuildUsesItsOwnKind) {
  // The expected kind follows the build flag, so this test holds in either sort of build.
  EXPECT_EQ(config::build_kind(),
            config::build::kDevelopment ? BuildKind::Development : BuildKind::Production);
  auto context = config::make_context();
  ASSERT_TRUE(context.has_value()) << context.error().message;
  EXPECT_EQ(context->content_source().href(),
            config::build::kDevelopment ? kDevelopmentHref : kProductionHref);
}

struct StartCase {
  const char* name;
  // Either an AppPath, resolved against the content source, or an ExternalUrl, which has to be
  // absolute by itself.
  config::WindowUrl url;
  // Expected href relative to the content source's origin ("" + path), or absolute when it
  // starts with a scheme; empty optional: an error.
  std::optional<std::string> expected;
};

// Just the exact text "index.html" stands for the source itself; with a query, another case or a
// leading "./" it is resolved like any other path. Dot segments are resolved and stop at the root,
// so "a/../b/./c" gives "/b/c" and "../../up" gives "/up". An AppPath that carries its own scheme
// is parsed as a full url, which is why the space in its host is an error.
const StartCase kStartCases[] = {
    {"IndexHtmlIsTheSourceItself", config::AppPath{"index.html"}, "/"},
    {"BareNameUnderRoot", config::AppPath{"about.html"}, "/about.html"},
    {"NestedPath", config::AppPath{"a/b/c"}, "/a/b/c"},
    {"QueryAndFragmentKept", config::AppPath{"page?x=1#top"}, "/page?x=1#top"},
    {"AbsolutePath", config::AppPath{"/abs/path"}, "/abs/path"},
    {"DotSegments", config::AppPath{"a/../b/./c"}, "/b/c"},
    {"CannotLeaveRoot", config::AppPath{"../../up"}, "/up"},
    {"IndexHtmlWithQueryIsAPath", config::AppPath{"index.html?x"}, "/index.html?x"},
    {"IndexHtmlOtherCaseIsAPath", config::AppPath{"Index.html"}, "/Index.html"},
    {"IndexHtmlUnderFolderIsAPath", config::AppPath{"./index.html"}, "/index.html"},
    {"PercentEncoded", config::AppPath{"a b"}, "/a%20b"},
    {"InvalidHostInPath", config::AppPath{"https://exa mple.com/"}, std::nullopt},
    {"ExternalUnchanged", config::ExternalUrl{"https://other.example/x?y#z"},
     "https://other.example/x?y#z"},
    {"ExternalHttp", config::ExternalUrl{"http://127.0.0.1:8080/"}, "http://127.0.0.1:8080/"},
    {"ExternalNotAUrl", config::ExternalUrl{"not a url"}, std::nullopt},
    {"ExternalRelative", config::ExternalUrl{"/relative"}, std::nullopt},
    {"ExternalEmpty", config::ExternalUrl{""}, std::nullopt},
};

// Joins a case with a build kind, as ValuesIn takes one flat list of parameters.
struct StartParam {
  StartCase c;
  BuildKind kind;
};

class StartAddress : public testing::TestWithParam<StartParam> {};

TEST_P(StartAddress, Resolves) {
  const StartCase& c = GetParam().c;
  AppContext context = context_of(GetParam().kind);
  auto resolved = context.resolve_start_address(c.url);
  if (!c.expected) {
    // The streamed href is evaluated when the assertion fails, which is when there is a value to
    // read.
    ASSERT_FALSE(resolved.has_value()) << resolved->href();
    EXPECT_FALSE(resolved.error().message.empty());
    return;
  }
  ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
  std::string origin = context.content_source().href();
  origin.pop_back();  // the trailing "/"
  // front() needs a non-empty string, so a case that expects an error uses nullopt and not "".
  std::string expected = c.expected->front() == '/' ? origin + *c.expected : *c.expected;
  EXPECT_EQ(resolved->href(), expected);
}

// Each case appears once per build kind, to show that resolution follows the content source and is
// not tied to one address.
std::vector<StartParam> start_params() {
  std::vector<StartParam> out;
  for (BuildKind kind : {BuildKind::Production, BuildKind::Development})
    for (const StartCase& c : kStartCases) out.push_back({c, kind});
  return out;
}

// The kind goes in front because each case name occurs twice and test names have to be unique.
INSTANTIATE_TEST_SUITE_P(Context, StartAddress, testing::ValuesIn(start_params()), [](const auto& info) {
  return std::string(info.param.kind == BuildKind::Production ? "Production" : "Development") +
         info.param.c.name;
});

struct FolderCase {
  const char* name;
  AppFolder folder;
  const char* path;
};

// Data, Config and LocalData share one folder, so files written through one of them can meet files
// written through another. Cache and Log have folders of their own.
const FolderCase kFolders[] = {
    {"Data", AppFolder::Data, "/home/tester/Library/Application Support/com.quorvane.desktop"},
    {"Config", AppFolder::Config, "/home/tester/Library/Application Support/com.quorvane.desktop"},
    {"LocalData", AppFolder::LocalData, "/home/tester/Library/Application Support/com.quorvane.desktop"},
    {"Cache", AppFolder::Cache, "/home/tester/Library/Caches/com.quorvane.desktop"},
    {"Log", AppFolder::Log, "/home/tester/Library/Logs/com.quorvane.desktop"},
};

class Folder : public testing::TestWithParam<FolderCase> {};

// Pure path building: the home folder is passed in, so the result does not depend on the machine.
TEST_P(Folder, UnderAFakeHome) {
  EXPECT_EQ(config::app_folder_under("/home/tester", "com.quorvane.desktop", GetParam().folder).string(),
            GetParam().path);
}

TEST_P(Folder, UnderTheUsersHomeAndNeverCreated) {
  AppContext context = context_of(BuildKind::Production);
  auto home = config::home_folder();
  ASSERT_TRUE(home.has_value()) << home.error().message;
  EXPECT_TRUE(home->is_absolute());
  auto expected = config::app_folder_under(*home, "com.quorvane.desktop", GetParam().folder);
  // Taken before app_folder is called, so that the last check can tell whether the call created
  // the folder. Comparing with this state, instead of expecting no folder, lets the test pass
  // where the folder is already there.
  bool existed = std::filesystem::exists(expected);
  auto folder = context.app_folder(GetParam().folder);
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  EXPECT_EQ(*folder, expected);
  EXPECT_EQ(std::filesystem::exists(expected), existed);
}

INSTANTIATE_TEST_SUITE_P(Context, Folder, testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenCase {
  const char* name;
  std::string production;
  std::string development;
  std::string version;
  const char* names;  // the part of the record the report names
};

// Each row breaks one field and keeps the others valid, so the error can come from that field
// alone. Port 99999 is above the limit of 65535, and "01.0.0" fails for its leading zero.
const BrokenCase kBroken[] = {
    {"ProductionNotAUrl", "production site", kDevelopmentHref, "1.0.0", "production site address"},
    {"ProductionBadHost", "https://exa mple.com/", kDevelopmentHref, "1.0.0", "production site address"},
    {"ProductionEmpty", "", kDevelopmentHref, "1.0.0", "production site address"},
    {"DevelopmentBadPort", kProductionHref, "http://localhost:99999/", "1.0.0",
     "development server address"},
    {"DevelopmentRelative", kProductionHref, "/dev", "1.0.0", "development server address"},
    {"VersionTwoParts", kProductionHref, kDevelopmentHref, "1.0", "version"},
    {"VersionLeadingZero", kProductionHref, kDevelopmentHref, "01.0.0", "version"},
    {"VersionEmpty", kProductionHref, kDevelopmentHref, "", "version"},
};

class BrokenRecord : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenRecord, FactoryReportsUnexpectedErrorResult) {
  const BrokenCase& c = GetParam();
  // Filled in the order production address, development address, version.
  config::CompiledRecord record{c.production, c.development, c.version};
  auto context = config::make_context(record);
  ASSERT_FALSE(context.has_value());
  const std::string& message = context.error().message;
  // rfind with position 0 can match at the start alone, so this tests for the prefix.
  EXPECT_EQ(message.rfind("unexpected error result: ", 0), 0u) << message;
  EXPECT_NE(message.find(c.names), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Context, BrokenRecord, testing::ValuesIn(kBroken),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A user database that answers from a script: the error to return, the buffer size it
// needs, and the home folder of the entry (nullptr: no entry).
struct FakeDatabase {
  // Returned as it is when not 0, before the buffer size is looked at.
  int error = 0;
  // The smallest buffer size accepted; anything less gets ERANGE.
  std::size_t needs = 0;
  const char* home = "/home/tester";
  int calls = 0;
};
// The lookup signature has no room for a context argument, so the fake finds its script through
// this pointer. It has to be set before fake_lookup is called.
FakeDatabase* g_database = nullptr;

// Keeps to the convention of getpwuid_r: an error number as the result, ERANGE for a buffer that
// is too small, and 0 with a null found for a missing entry.
int fake_lookup(passwd* entry, char* buffer, std::size_t size, passwd** found) {
  FakeDatabase& db = *g_database;
  ++db.calls;
  *found = nullptr;
  if (db.error != 0) return db.error;
  // Tells the caller to try again with a larger buffer. With needs at 200000, the lookup succeeds
  // once the buffer has reached that size.
  if (size < db.needs) return ERANGE;
  if (!db.home) return 0;
  // strncpy adds no terminator when the source fills the space, so the last byte is set by hand.
  // size has to be at least 1.
  std::strncpy(buffer, db.home, size - 1);
  buffer[size - 1] = '\0';
  // Points into the caller's buffer, as the real lookup does, so the path has to be copied out
  // before that buffer is released or resized.
  entry->pw_dir = buffer;
  *found = entry;
  return 0;
}

struct HomeCase {
  const char* name;
  FakeDatabase database;
  const char* home;  // nullptr: an error
};

// The two size cases bracket the growth of the buffer: 200000 bytes must be reached, while 1 <<
// 30, one GiB, must end in an error instead of endless growth. An entry whose home is empty or
// relative counts as an error too, just like a missing entry.
const HomeCase kHomeCases[] = {
    {"Found", {}, "/home/tester"},
    {"BufferGrowsUntilTheEntryFits", {.needs = 200000}, "/home/tester"},
    {"EntryTooLargeForAnyBuffer", {.needs = std::size_t(1) << 30}, nullptr},
    {"NoEntry", {.home = nullptr}, nullptr},
    {"DatabaseError", {.error = EIO}, nullptr},
    {"EmptyHome", {.home = ""}, nullptr},
    {"RelativeHome", {.home = "home/tester"}, nullptr},
};

class HomeFolder : public testing::TestWithParam<HomeCase> {};

TEST_P(HomeFolder, FromTheUserDatabase) {
  // A copy, because the parameter is const and fake_lookup counts its calls in the record.
  FakeDatabase database = GetParam().database;
  g_database = &database;
  auto home = config::detail::home_folder_from(fake_lookup);
  // Cleared before the checks, which can return early, so the pointer does not outlive the local
  // record.
  g_database = nullptr;
  if (!GetParam().home) {
    ASSERT_FALSE(home.has_value()) << home->string();
    EXPECT_FALSE(home.error().message.empty());
    return;
  }
  ASSERT_TRUE(home.has_value()) << home.error().message;
  // The home folder is expected back unchanged, exactly as the database gave it.
  EXPECT_EQ(home->string(), GetParam().home);
}

INSTANTIATE_TEST_SUITE_P(Context, HomeFolder, testing::ValuesIn(kHomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
