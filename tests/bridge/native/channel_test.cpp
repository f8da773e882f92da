// Channels: inline messages below the thresholds, fetched ones at and above, the end object.

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/channel.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

// A JSON string message whose text is exactly `bytes` long (quotes included).
nlohmann::json json_of_size(std::size_t bytes) { return std::string(bytes - 2, 'j'); }
// Asks the test command for a raw message: {"bytes":3} stands for three bytes, which the tests
// expect back as 0xAB each, or 171 where a script spells them in decimal.
nlohmann::json raw_of_size(std::size_t bytes) { return {{"bytes", bytes}}; }

// The end of a channel, as the script that hands it to the channel's callback spells it.
constexpr std::string_view kEnd = R"({"end":true,)";

// Every script for channel `id`, in order: its callback called with [id,...], a batch
// starting with it, or a page function called with id first.
std::vector<std::string> channel_scripts(platform::headless::Controller& controller, std::uint32_t id) {
  // The bracket before the id and the comma after it keep ids apart: "([7," is not found in a
  // script for channel 77. The third form has a space after the comma because page functions are
  // called as "(77, ...)".
  const std::string callback = "([" + std::to_string(id) + ",";
  const std::string batch = "([[" + std::to_string(id) + ",";
  const std::string function = "(" + std::to_string(id) + ", ";
  std::vector<std::string> scripts;
  for (const std::string& script : controller.evaluated_scripts("main"))
    if (script.find(callback) != std::string::npos || script.find(batch) != std::string::npos ||
        script.find(function) != std::string::npos)
      scripts.push_back(script);
  return scripts;
}

// Inline puts the message itself in the script; Fetched puts only a data id there, and the page
// gets the message with a request of its own.
enum class Delivery { Inline, Fetched };

struct ThresholdCase {
  const char* name;
  nlohmann::json message;
  Delivery delivery;
  bool raw;
};

// Each threshold is tried one byte below, at and one byte above: 8192 bytes of JSON text and 1024
// raw bytes. The JSON size counts the quotes, so the 8191 case holds 8189 letters.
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

// Streams one message on channel 77 and looks at the scripts the page was given. A fetched message
// is then requested twice, to see that its data arrives whole and can be had only once.
TEST_P(ChannelThreshold, DeliversInlineOrByReference) {
  const ThresholdCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:77"}, {"messages", {c.message}}};
    auto started = controller.fetch("ipc", harness.request("plugin:test|stream", payload.dump()));
    ASSERT_TRUE(started.has_value());
    // The end is the channel's last script, so once it is there the message's own script can be
    // counted and compared.
    controller.run_until([&] { return !harness.scripts_with(controller, kEnd).empty(); });
    controller.drain();

    auto to_channel = channel_scripts(controller, 77);
    const std::string fetch_call = page::page_function(page::PageFunction::ChannelFetch) + "(77, ";
    auto fetches = harness.scripts_with(controller, fetch_call);
    auto ends = harness.scripts_with(controller, kEnd);
    ASSERT_EQ(ends.size(), 1u);
    // The single message took index 0, so the end carries 1, which is also the number of messages
    // sent.
    EXPECT_EQ(ends[0],
              "window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([77,{\"end\":true,\"index\":1}])");

    if (c.delivery == Delivery::Inline) {
      EXPECT_TRUE(fetches.empty());
      ASSERT_EQ(to_channel.size(), 2u);  // the message and the end
      // Only the start and the tail are compared, as the middle is up to 8189 letters long. The
      // two also fit the empty raw message, whose call is "(77, [], 0)".
      const std::string expected_start =
          c.raw ? page::page_function(page::PageFunction::ChannelBytes) + "(77, ["
                : "window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([77,{\"message\":\"jjj";
      EXPECT_EQ(to_channel[0].substr(0, expected_start.size()), expected_start);
      EXPECT_TRUE(to_channel[0].ends_with(c.raw ? "], 0)" : "\",\"index\":0}])"));
      // Leaves the lambda, so the checks from here on are for fetched messages only.
      return;
    }

    ASSERT_EQ(fetches.size(), 1u);
    // The match holds iterators into fetches[0] and not a copy, so that string must stay alive and
    // unchanged until id[1] has been read.
    std::smatch id;
    // (channel, data id, index)
    ASSERT_TRUE(std::regex_search(fetches[0], id, std::regex("\\(77, ([0-9]+), 0\\)$")));

    // The channel id header carries the data id taken from the script, not the channel number 77.
    auto fetch = harness.request("plugin:__QUORVANE_CHANNEL__|fetch", "", "");
    fetch.headers.push_back({std::string(names::kChannelIdHeader), id[1].str()});
    auto first = controller.fetch("ipc", fetch);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(header_value(first.value(), names::kResponseStatusHeader), "ok");
    if (c.raw) {
      EXPECT_EQ(header_value(first.value(), "Content-Type"), "application/octet-stream");
      const auto& body = first.value().body;
      EXPECT_EQ(Bytes(body.begin(), body.end()), Bytes(c.message["bytes"].get<std::size_t>(), 0xAB));
    } else {
      EXPECT_EQ(header_value(first.value(), "Content-Type"), "application/json");
      // The body is the bare message without the {"message":...,"index":...} wrapping; its index
      // went to the page in the fetch script.
      EXPECT_EQ(body_text(first.value()), c.message.dump());
    }
    // The same request again: the first fetch took the data out of the queue, so a repeated one
    // finds nothing and gets an error.
    auto second = controller.fetch("ipc", fetch);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(body_text(second.value()), "\"data not found\"");
    EXPECT_EQ(header_value(second.value(), names::kResponseStatusHeader), "error");
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ChannelThreshold, ::testing::ValuesIn(kThresholds),
                         [](const auto& info) { return std::string(info.param.name); });

// All kinds of message draw on one counter: 1 takes index 0, the 9000-byte string 1 by fetch, the
// three raw bytes 2 and "x" 3, so the end carries 4. A page can use these to put a late fetched
// message back in its place.
TEST(Channel, IndexesCountInOrderOfSendingAndEndCarriesTheCount) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:5"},
                                  {"messages", {1, json_of_size(9000), raw_of_size(3), "x"}}};
    auto started = controller.fetch("ipc", harness.request("plugin:test|stream", payload.dump()));
    ASSERT_TRUE(started.has_value());
    controller.run_until([&] { return !harness.scripts_with(controller, kEnd).empty(); });
    auto scripts = channel_scripts(controller, 5);
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_NE(scripts[0].find(R"({"message":1,"index":0})"), std::string::npos);
    EXPECT_EQ(scripts[1].rfind(page::page_function(page::PageFunction::ChannelFetch) + "(5, ", 0), 0u);
    EXPECT_TRUE(scripts[1].ends_with(", 1)"));
    EXPECT_EQ(scripts[2],
              page::page_function(page::PageFunction::ChannelBytes) + "(5, [171,171,171], 2)");
    EXPECT_NE(scripts[3].find(R"({"message":"x","index":3})"), std::string::npos);
    EXPECT_EQ(scripts[4],
              "window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([5,{\"end\":true,\"index\":4}])");
  });
}

// Inline JSON messages sent in one turn of the main loop reach the page in one script, in
// order; a message of any other kind, and the end, keep their place between them.
TEST(Channel, InlineJsonOfOneTurnGoesInOneScript) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto payload =
        nlohmann::json{{"channel", "__CHANNEL__:6"},
                       {"messages",
                        {1, "two", {{"three", 3}}, raw_of_size(2), "five", json_of_size(9000), 7}}};
    auto started = controller.fetch("ipc", harness.request("plugin:test|stream_now", payload.dump()));
    ASSERT_TRUE(started.has_value());
    controller.run_until([&] { return !harness.scripts_with(controller, kEnd).empty(); });
    auto scripts = channel_scripts(controller, 6);
    // Seven messages and the end make six scripts: the first three JSON messages share one, then
    // the raw bytes, "five", the fetched string, 7 and the end each have their own.
    ASSERT_EQ(scripts.size(), 6u);
    EXPECT_EQ(scripts[0],
              R"(window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACKS__([[6,{"message":1,"index":0}],)"
              R"([6,{"message":"two","index":1}],[6,{"message":{"three":3},"index":2}]]))");
    EXPECT_EQ(scripts[1], page::page_function(page::PageFunction::ChannelBytes) + "(6, [171,171], 3)");
    // A JSON message with no neighbour to join goes through the singular callback with one [id,
    // object] pair; the plural one above takes a list of such pairs.
    EXPECT_EQ(
        scripts[2],
        R"(window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([6,{"message":"five","index":4}]))");
    EXPECT_EQ(scripts[3].rfind(page::page_function(page::PageFunction::ChannelFetch) + "(6, ", 0), 0u);
    // The fetched string before it took index 5, though its script is of another kind.
    EXPECT_EQ(scripts[4],
              R"(window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([6,{"message":7,"index":6}]))");
    EXPECT_EQ(scripts[5],
              R"(window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([6,{"end":true,"index":7}]))");
  });
}

// A batch takes a few hundred KiB at most; the rest goes in the next, still in order.
TEST(Channel, LargeTurnsGoInSeveralScripts) {
  // Sends 200 inline messages of 4000 bytes in one turn, about 800000 bytes in all, and follows
  // their indexes from script to script to see that none is lost, repeated or moved.
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    nlohmann::json messages = nlohmann::json::array();
    for (int i = 0; i < 200; ++i) messages.push_back(json_of_size(4000));
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:8"}, {"messages", messages}};
    auto started = controller.fetch("ipc", harness.request("plugin:test|stream_now", payload.dump()));
    ASSERT_TRUE(started.has_value());
    controller.run_until([&] { return !harness.scripts_with(controller, kEnd).empty(); });
    auto scripts = channel_scripts(controller, 8);
    // With at most 300 KiB (307200 bytes) to a script, 800000 bytes need three scripts or more,
    // and the end adds one.
    ASSERT_GE(scripts.size(), 4u);
    std::size_t next = 0;
    // Stops before the last script: the end has an index too, and counting it would bring next to
    // 201.
    for (std::size_t s = 0; s + 1 < scripts.size(); ++s) {
      EXPECT_LE(scripts[s].size(), 300u * 1024);
      // The searched text is 9 characters long, so at + 9 is the first digit, and stoul stops at
      // the brace after the number. The messages are all letters j and cannot contain the text
      // themselves.
      for (std::size_t at = scripts[s].find(",\"index\":"); at != std::string::npos;
           at = scripts[s].find(",\"index\":", at + 1))
        EXPECT_EQ(std::stoul(scripts[s].substr(at + 9)), next++);
    }
    EXPECT_EQ(next, 200u);
  });
}

// The prefix is required and its case matters. The id has to fit 32 bits: 4294967295 is the
// largest, and one more is refused instead of wrapping to 0.
TEST(Channel, ArgumentForm) {
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:42"), 42u);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:4294967295"), 4294967295u);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:4294967296"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("__CHANNEL__:-1"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("__channel__:1"), std::nullopt);
  EXPECT_EQ(Channel::parse_argument("42"), std::nullopt);
}

// The second argument of push is the page load the data belongs to; 0 is accepted here because
// this queue has not released a page yet.
TEST(ChannelQueue, DataIdsAreFreshAndTakenOnceByTheirWebview) {
  ChannelQueue queue;
  auto a = queue.push("main", 0, std::string("1"));
  auto b = queue.push("main", 0, Bytes{1});
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a.value(), b.value());
  // Drawn, not counted: a page that was sent one id learns nothing of the next.
  EXPECT_GT(std::max(a.value(), b.value()) - std::min(a.value(), b.value()), 1u);
  EXPECT_LT(std::max(a.value(), b.value()), kChannelDataIdLimit);
  EXPECT_EQ(queue.size(), 2u);
  // Asking from another webview gives nothing and leaves the message queued, which the next take
  // by "main" relies on.
  EXPECT_EQ(queue.take("other", a.value()), std::nullopt);
  EXPECT_EQ(queue.take("main", a.value()), ChannelMessage(std::string("1")));
  EXPECT_EQ(queue.take("main", a.value()), std::nullopt);
  EXPECT_EQ(queue.take("main", b.value()), ChannelMessage(Bytes{1}));
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.queued_bytes(), 0u);
}

// A push names the page load it was made for. Releasing "main" drops its 5000 bytes and changes
// its current load, so a channel still holding the old value is refused even though the queue has
// room. "side" keeps its load and its 7000 bytes.
TEST(ChannelQueue, ANewPageReleasesTheOldPagesDataAndItsChannelsQueueNoMore) {
  ChannelQueue queue;
  auto old_page = queue.push("main", queue.current_page("main"), Bytes(5000, 1));
  auto kept = queue.push("side", queue.current_page("side"), Bytes(7000, 2));
  ASSERT_TRUE(old_page.has_value() && kept.has_value());
  const PageLoad before = queue.current_page("main");

  queue.release_page("main");
  EXPECT_NE(queue.current_page("main"), before);
  EXPECT_EQ(queue.take("main", old_page.value()), std::nullopt);
  EXPECT_EQ(queue.queued_bytes(), 7000u);  // the other webview's page is still there

  auto late = queue.push("main", before, Bytes(10, 3));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "the page this channel was opened for has gone");
  EXPECT_EQ(queue.take("side", kept.value()), ChannelMessage(Bytes(7000, 2)));
}

// With a limit of 10000 and 6000 queued, 4001 more would make 10001 and are refused, while 4000
// fit. Taking the first message leaves 4000, so another 6000 reach the limit again.
TEST(ChannelQueue, ByteLimitRefusesTheMessageThatWouldPassItAndKeepsWhatIsQueued) {
  ChannelQueue queue(10000);
  auto first = queue.push("main", 0, Bytes(6000, 1));
  ASSERT_TRUE(first.has_value());
  auto refused = queue.push("main", 0, Bytes(4001, 2));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      "channel data queue is full: a message of 4001 bytes would take it past its limit of 10000 bytes "
      "(6000 bytes wait to be fetched)");
  EXPECT_EQ(queue.queued_bytes(), 6000u);
  EXPECT_TRUE(queue.push("main", 0, Bytes(4000, 3)).has_value());  // exactly at the limit
  EXPECT_EQ(queue.take("main", first.value()), ChannelMessage(Bytes(6000, 1)));
  EXPECT_TRUE(queue.push("main", 0, Bytes(6000, 4)).has_value());  // fetched data frees its room
}

struct DataIdCase {
  const char* name;
  std::string_view text;
  std::optional<ChannelDataId> id;
};

// An id is digits only and below 2 to the 53rd, the range in which a JavaScript number holds every
// integer exactly. 9007199254740991 is the last one accepted.
const DataIdCase kDataIds[] = {
    {"Zero", "0", 0},
    {"LargestBelowTwoTo53", "9007199254740991", 9007199254740991u},
    {"TwoTo53IsRefused", "9007199254740992", std::nullopt},
    {"Empty", "", std::nullopt},
    {"Sign", "+1", std::nullopt},
    {"Blank", " 1", std::nullopt},
    {"Trailing", "1x", std::nullopt},
};

class ChannelDataIdText : public ::testing::TestWithParam<DataIdCase> {};

TEST_P(ChannelDataIdText, ParsesOrRefuses) {
  EXPECT_EQ(parse_channel_data_id(GetParam().text), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Bridge, ChannelDataIdText, ::testing::ValuesIn(kDataIds),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the bridge: what a page was sent and never fetched goes with the page, and the
// queue's bound is the sending command's error.
std::string queued_data_id(Harness& harness, platform::headless::Controller& controller,
                           std::uint32_t channel) {
  const std::string call =
      page::page_function(page::PageFunction::ChannelFetch) + "(" + std::to_string(channel) + ", ";
  auto fetches = harness.scripts_with(controller, call);
  std::smatch id;
  // The last fetch script is the newest one. The empty check comes first because back() needs an
  // element; an empty string tells the caller that no data id was found.
  if (fetches.empty() ||
      !std::regex_search(fetches.back(), id, std::regex("\\(\\d+, ([0-9]+), \\d+\\)$")))
    return "";
  return id[1].str();
}

// Asks for queued data as a page does: the body is empty and the data id travels in a header.
platform::SchemeRequest fetch_request(Harness& harness, const std::string& data_id) {
  auto fetch = harness.request("plugin:__QUORVANE_CHANNEL__|fetch", "", "");
  fetch.headers.push_back({std::string(names::kChannelIdHeader), data_id});
  return fetch;
}

TEST(Channel, NavigationReleasesQueuedDataAndTheNextPageCannotFetchIt) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // 64 KiB is far above the 1024-byte threshold for raw messages, so the data waits in the queue
    // and is there to be released.
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:8"}, {"messages", {raw_of_size(64 * 1024)}}};
    ASSERT_TRUE(
        controller.fetch("ipc", harness.request("plugin:test|stream", payload.dump())).has_value());
    controller.run_until([&] { return !harness.scripts_with(controller, kEnd).empty(); });
    const std::string data_id = queued_data_id(harness, controller, 8);
    ASSERT_FALSE(data_id.empty());
    EXPECT_EQ(harness.bridge->channel_queue().queued_bytes(), 64u * 1024);

    auto navigated = controller.navigate_page("main", "https://elsewhere.example/");
    ASSERT_TRUE(navigated.has_value());
    EXPECT_EQ(harness.bridge->channel_queue().queued_bytes(), 0u);
    // The id is the one that was really issued and was never fetched, so the answer shows that the
    // navigation dropped the data.
    auto fetched = controller.fetch("ipc", fetch_request(harness, data_id));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(body_text(fetched.value()), "\"data not found\"");
  });
}

TEST(Channel, MessageBeyondTheQueueBoundFailsTheCommandAndKeepsWhatIsQueued) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // Half the limit plus one byte: one such message fits, and two always pass the limit, by two
    // bytes when it is even.
    const std::size_t half = kMaxQueuedChannelBytes / 2 + 1;
    auto payload = nlohmann::json{{"channel", "__CHANNEL__:9"},
                                  {"messages", {raw_of_size(half), raw_of_size(half)}}};
    auto stream = controller.fetch("ipc", harness.request("plugin:test|stream", payload.dump()));
    ASSERT_TRUE(stream.has_value());
    // The end is sent even though the command fails, so this wait still finishes.
    controller.run_until([&] { return !harness.scripts_with(controller, kEnd).empty(); });
    EXPECT_EQ(body_text(stream.value()),
              nlohmann::json("channel data queue is full: a message of " + std::to_string(half) +
                             " bytes would take it past its limit of " +
                             std::to_string(kMaxQueuedChannelBytes) + " bytes (" + std::to_string(half) +
                             " bytes wait to be fetched)")
                  .dump());
    // The refused message took no index: the end counts the one message sent.
    EXPECT_EQ(harness.scripts_with(controller, kEnd).back(),
              "window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([9,{\"end\":true,\"index\":1}])");
    // The first message is still queued under its own id after the second was refused, and comes
    // back at its full size.
    auto fetched =
        controller.fetch("ipc", fetch_request(harness, queued_data_id(harness, controller, 9)));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(fetched.value().body.size(), half);
  });
}

}  // namespace
}  // namespace bridge::testing
