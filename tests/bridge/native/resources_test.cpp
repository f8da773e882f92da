// "plugin:resources|close": webview table first, then the window's, then the application's.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/resources.h"

#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

// Drives the close command from request to reply and then looks at the table the resource sat in,
// so both the answer and the release are checked. One suite files a resource in each of the three
// tables and closes it twice, a second sends ids that cannot be read as one, and a third fills the
// page's table to its limits through plugin:image|new. Each test builds its own harness, and the
// controller is used only inside run, whose lambda holds the checks.
class Thing final : public platform::Resource {};

enum class Table { Webview, Window, App };

struct CloseCase {
  const char* name;
  Table table;
};

const CloseCase kCases[] = {{"FromWebview", Table::Webview},
                            {"FromWindow", Table::Window},
                            {"FromApp", Table::App}};

class ResourcesClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ResourcesClose, ReleasesOnceThenTheIdIsInvalid) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    platform::App& app = controller.app();
    // A reference, so size() below reads the live table. The request built later names no table,
    // only an id, so the three cases show that the command finds the owner by itself.
    platform::ResourceTable& table =
        GetParam().table == Table::Webview  ? app.get_webview("main")->resources()
        : GetParam().table == Table::Window ? app.get_window("main")->resources()
                                            : app.resources();
    auto resource = std::make_shared<Thing>();
    // Observes without owning. The shared pointer is moved into the table next, so the test holds
    // no reference of its own and expired() turns true only when the table lets go.
    std::weak_ptr<Thing> watch = resource;
    auto rid = table.add(std::move(resource)).value();
    const std::string body = "{\"rid\":" + std::to_string(rid) + "}";

    auto first = controller.fetch("ipc", harness.request("plugin:resources|close", body));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(body_text(first.value()), "null");
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(table.size(), 0u);

    // A refused close is still an answered request: the fetch succeeds and the body is the error
    // text as a JSON string, hence the escaped quotes.
    auto second = controller.fetch("ipc", harness.request("plugin:resources|close", body));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(body_text(second.value()), "\"The resource id " + std::to_string(rid) + " is invalid.\"");
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ResourcesClose, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RidCase {
  const char* name;
  std::string body;
  std::string expected;
};

// 4294967296 is 2^32, one past the largest 32-bit id, so a reader that cut it to 32 bits would see
// 0. The string fails in the JSON library's type check and carries its text, while the three
// numbers are refused with the value repeated.
const RidCase kRidCases[] = {
    {"String", R"({"rid":"1"})",
     "\"invalid args `rid` for command `close`: [json.exception.type_error.302] type must be number, but is "
     "string\""},
    {"Negative", R"({"rid":-1})",
     "\"invalid args `rid` for command `close`: invalid value: -1, expected an integer in range\""},
    {"Beyond32Bits", R"({"rid":4294967296})",
     "\"invalid args `rid` for command `close`: invalid value: 4294967296, expected an integer in range\""},
    {"Fraction", R"({"rid":1.5})",
     "\"invalid args `rid` for command `close`: invalid value: 1.5, expected an integer in range\""},
    {"Missing", R"({})",
     "\"invalid args `rid` for command `close`: command close missing required key rid\""},
};

class ResourceId : public ::testing::TestWithParam<RidCase> {};

TEST_P(ResourceId, MustBeAnUnsigned32BitNumber) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // Nothing is filed first. Each body must fail while the argument is read, so an answer about
    // an unknown resource id would mean the bad value got as far as the lookup.
    auto r = controller.fetch("ipc", harness.request("plugin:resources|close", GetParam().body));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(body_text(r.value()), GetParam().expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ResourceId, ::testing::ValuesIn(kRidCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reports the size it is told without allocating it, so a case can bring the table close to its
// byte limit at no cost.
class Held final : public platform::Resource {
 public:
  explicit Held(std::uint64_t bytes) : m_bytes(bytes) {}
  std::uint64_t bytes() const override { return m_bytes; }

 private:
  std::uint64_t m_bytes;
};

// What a page holds is bounded in count and in bytes: a command that would make one more
// than fits is refused with the table's text, and nothing is filed.
struct BoundCase {
  const char* name;
  std::size_t held;          // resources the page holds already
  std::uint64_t held_bytes;  // bytes they take
  std::string refusal;
};

// Each row leaves room for exactly one more image of one pixel. In Bytes the single resource takes
// the limit less 4, the first image's 4 bytes of RGBA fill the rest, and the second would need 4
// more, which is the 4 in the refusal.
const BoundCase kBounds[] = {
    {"Count", platform::kMaxResourcesPerTable - 1, 0, platform::too_many_resources_text()},
    {"Bytes", 1, platform::kMaxResourceBytesPerTable - 4,
     platform::too_many_resource_bytes_text(platform::kMaxResourceBytesPerTable, 4)},
};

class ResourceBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ResourceBounds, RefuseWhatDoesNotFitAndFileNothing) {
  const BoundCase& b = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& c) {
    platform::ResourceTable& table = c.app().get_webview("main")->resources();
    ASSERT_TRUE(table.add(std::make_shared<Held>(b.held_bytes)).has_value());
    // The first resource carries all the bytes, so this starts at 1 and adds held - 1 empty ones,
    // none when held is 1.
    for (std::size_t i = 1; i < b.held; ++i)
      ASSERT_TRUE(table.add(std::make_shared<Held>(0)).has_value());
    const nlohmann::json pixel = {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}};
    EXPECT_EQ(call(c, "plugin:image|new", pixel).status, "ok");  // just fits
    const std::size_t size = table.size();
    auto refused = call(c, "plugin:image|new", pixel);
    EXPECT_EQ(refused.status, "error");
    EXPECT_EQ(refused.value, b.refusal);
    EXPECT_EQ(table.size(), size);
    // A new page load starts with an empty table.
    ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value());
    // Works only if the load released the old entries, as the count or the bytes stood at the
    // limit before it.
    EXPECT_EQ(call(c, "plugin:image|new", pixel).status, "ok");
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ResourceBounds, ::testing::ValuesIn(kBounds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
