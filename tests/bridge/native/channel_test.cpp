// Channels: inline messages below the thresholds, fetched ones at and above, the end object.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

// A JSON string message whose text is exactly `bytes` long (quotes included).
nlohmann::json json_of_size(std::size_t bytes) { return std::string(bytes - 2, 'j'); }
nlohmann::json raw_of_size(std::size_t bytes) { return {{"bytes", bytes}}; }

enum class Delivery { Inline, Fetched };

struct ThresholdCase {
  const char* name;
  nlohmann::json message;
  Delivery delivery;
  bool raw;
};

const ThresholdCase kThresholds[] = {
    {"Json8191IsInline", json_of_size(8191), Delivery::Inline, false},
    {"Json8192IsFetched", json_of_size(8192), Delivery::Fetched, false},
    {"Json8193IsFetched", json_of_size(8193), Delivery::Fetched, false},
    {"Raw1023IsInline", raw_of_size(1023), Delivery::Inline, true},
    {"Raw1024IsFetched", raw_of_size(1024), Delivery::Fetched, true},
    {"Raw1025IsFetched", raw_of_size(1025), Delivery::Fetched, true},
    {"EmptyRawIsInline", raw_of_size(0), Delivery::Inline, true},
};

class ChannelThreshold : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ChannelThreshold, DeliversInlineOrByReference) {
  const ThresholdCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:77"}, {"messages", {c.message}}};
    auto started = controller.fetch("ipc", harness.request("plugin:test|stream", payload.dump()));
    ASSERT_TRUE(started.has_value());
    controller.run_until([&] { return !harness.scripts_with(controller, "end: true").empty(); });
    controller.drain();

    // Every script for channel 77: runCallback(77, ...) or a page function called with 77 first.
    auto to_channel = harness.scripts_with(controller, "(77, ");
    const std::string fetch_call = page::page_function(page::PageFunction::ChannelFetch) + "(77, ";
    auto fetches = harness.scripts_with(controller, fetch_call);
    auto ends = harness.scripts_with(controller, "end: true");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], "window.__QUORVANE_INTERNALS__.runCallback(77, { end: true, index: 1 })");

    if (c.delivery == Delivery::Inline) {
      EXPECT_TRUE(fetches.empty());
      ASSERT_EQ(to_channel.size(), 2u);  // the message and the end
      const std::string expected_start = c.raw
          ? page::page_function(page::PageFunction::ChannelBytes) + "(77, ["
          : "window.__QUORVANE_INTERNALS__.runCallback(77, { message: \"jjj";
      EXPECT_EQ(to_channel[0].substr(0, expected_start.size()), expected_start);
      EXPECT_TRUE(to_channel[0].ends_with(c.raw ? "], 0)" : "\", index: 0 })"));
      return;
    }

    ASSERT_EQ(fetches.size(), 1u);
    std::smatch id;
    // (channel, data id, index)
    ASSERT_TRUE(std::regex_search(fetches[0], id, std::regex("\\(77, ([0-9]+), 0\\)$")));

    auto fetch = harness.request("plugin:__QUORVANE_CHANNEL__|fetch", "", "");
    fetch.headers.push_back({std::string(names::kChannelIdHeader), id[1].str()});
    auto first = controller.fetch("ipc", fetch);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(header_value(first.value(), names::kResponseStatusHeader), "ok");
    if (c.raw) {
      EXPECT_EQ(header_value(first.value(), "Content-Type"), "application/octet-stream");
      EXPECT_EQ(first.value().body, Bytes(c.message["bytes"].get<std::size_t>(), 0xAB));
    } else {
      EXPECT_EQ(header_value(first.value(), "Content-Type"), "application/json");
      EXPECT_EQ(body_text(first.value()), c.message.dump());
    }
    auto second = controller.fetch("ipc", fetch);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(body_text(second.value()), "\"data not found\"");
    EXPECT_EQ(header_value(second.value(), names::kResponseStatusHeader), "error");
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ChannelThreshold, ::testing::ValuesIn(kThresholds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Channel, IndexesCountInOrderOfSendingAndEndCarriesTheCount) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:5"},
                                  {"messages", {1, json_of_size(9000), raw_of_size(3), "x"}}};
    auto started = controller.fetch("ipc", harness.request("plugin:test|stream", payload.dump()));
    ASSERT_TRUE(started.has_value());
    controller.run_until([&] { return !harness.scripts_with(controller, "end: true").empty(); });
    auto scripts = harness.scripts_with(controller, "(5, ");
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_NE(scripts[0].find("{ message: 1, index: 0 }"), std::string::npos);
    EXPECT_EQ(scripts[1].rfind(page::page_function(page::PageFunction::ChannelFetch) + "(5, ", 0), 0u);
    EXPECT_TRUE(scripts[1].ends_with(", 1)"));
    EXPECT_EQ(scripts[2], page::page_function(page::PageFunction::ChannelBytes) + "(5, [171,171,171], 2)");
    EXPECT_NE(scripts[3].find("{ message: \"x\", index: 3 }"), std::string::npos);
    EXPECT_EQ(scripts[4], "window.__QUORVANE_INTERNALS__.runCallback(5, { end: true, index: 4 })");
  });
}

TEST(Channel, ArgumentForm) {
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:42"), 42u);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:4294967295"), 4294967295u);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:4294967296"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:-1"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("__channel__:1"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("42"), std::nullopt);
}

TEST(ChannelQueue, DataIdsAreFreshAndTakenOnce) {
  ChannelQueue queue;
  auto a = queue.push(std::string("1"));
  auto b = queue.push(Bytes{1});
  EXPECT_NE(a, b);
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.take(a), ChannelMessage(std::string("1")));
  EXPECT_EQ(queue.take(a), std::nullopt);
  EXPECT_EQ(queue.take(b), ChannelMessage(Bytes{1}));
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace bridge::testing
