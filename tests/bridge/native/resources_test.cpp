// "plugin:resources|close": webview table first, then the window's, then the application's.

#include <string>

#include <gtest/gtest.h>

#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

class Thing final : public platform::Resource {};

enum class Table { Webview, Window, App };

struct CloseCase {
  const char* name;
  Table table;
};

const CloseCase kCases[] = {{"FromWebview", Table::Webview}, {"FromWindow", Table::Window}, {"FromApp", Table::App}};

class ResourcesClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ResourcesClose, ReleasesOnceThenTheIdIsInvalid) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    platform::App& app = controller.app();
    platform::ResourceTable& table = GetParam().table == Table::Webview ? app.get_webview("main")->resources()
                                     : GetParam().table == Table::Window ? app.get_window("main")->resources()
                                                                         : app.resources();
    auto resource = std::make_shared<Thing>();
    std::weak_ptr<Thing> watch = resource;
    auto rid = table.add(std::move(resource));
    const std::string body = "{\"rid\":" + std::to_string(rid) + "}";

    auto first = controller.fetch("ipc", harness.request("plugin:resources|close", body));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(body_text(first.value()), "null");
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(table.size(), 0u);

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
    auto r = controller.fetch("ipc", harness.request("plugin:resources|close", GetParam().body));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(body_text(r.value()), GetParam().expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ResourceId, ::testing::ValuesIn(kRidCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
