// A soak of the bridge in the real engine: one page (bench/soak/soak.html) makes bridge calls
// of every kind over both transports, takes channel streams and event round trips, leaves
// listeners and images for its page load's end, and reloads every few thousand calls, for the
// given minutes. Prints what was expected beside what arrived, and the memory of every process
// of the program at the start, middle and end. Exits 1 when a reply, channel message or event
// went missing or wrong, a listener or resource outlived its page load, or memory grew past
// the bound below. Run by tools/soak.sh (a display, a session bus and a network of its own).
//
//   soak_host [minutes]    (default 20)

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/modules/menu_module.h"
#include "bridge/names.h"
#include "config/app_menu.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/page/collector.h"
#include "tests/bridge/page/fixture_server.h"
#include "tests/platform/gtk/engine_host.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kIdentifier = "com.quorvane.desktop.bridge-soak";
// Calls the page makes per minute of the soak at least: 1,000,000 in 20 minutes.
constexpr std::uint64_t kCallsPerMinute = 50'000;
// A page that sends no report for this long has lost a reply the round waits for.
constexpr auto kStall = std::chrono::minutes(2);

// The noise bound on memory: a process's RSS may end at most this much above its start, a
// share of its start size or a fixed amount, whichever is larger. The engine's heaps and
// caches settle in steps of a few MiB and its garbage collector frees when it likes; a leak
// of anything the soak repeats (a reply, a page load's channel data) grows by hundreds of MiB
// over the run. PSS is not bounded: it splits the pages processes share (libraries, the
// buffers large messages cross in) among those mapping them at the moment, and moves by
// tens of MiB from one sample to the next with no change in what a process holds.
constexpr double kGrowthShare = 0.20;
constexpr std::uint64_t kGrowthFloorKib = 16 * 1024;

// Channel messages of a stream, by index modulo 4: small JSON and small bytes go inline in
// the script; large JSON and large bytes wait in the queue until the page fetches them.
constexpr std::size_t kSmallBytes = 512;
constexpr std::size_t kLargeJsonPad = 9000;
constexpr std::size_t kLargeBytes = 32 * 1024;
// The stream left flowing when the page goes: large messages only, so that each waits in the
// queue; at most this much waits at once, so the queue's own bound is never what stops it.
constexpr std::size_t kFirehoseBytes = 64 * 1024;
constexpr std::size_t kFirehoseBacklog = 4 * 1024 * 1024;
constexpr std::uint32_t kFirehoseMost = 4096;

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- memory of the process tree

struct ProcessMemory {
  int pid = 0;
  std::string name;
  std::uint64_t rss_kib = 0;
  std::uint64_t pss_kib = 0;
};

// The file name of the program the process runs: its first argument's last part.
std::string program_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  std::getline(in, first, '\0');
  std::string name = first.substr(first.find_last_of('/') + 1);
  return pid == ::getpid() ? name + " (UI)" : name;
}

// This process and every descendant (the web, network and any other child process of the
// engine), each from its own smaps_rollup.
std::vector<ProcessMemory> sample_memory() {
  std::vector<int> todo{static_cast<int>(::getpid())};
  std::vector<ProcessMemory> out;
  while (!todo.empty()) {
    int pid = todo.back();
    todo.pop_back();
    ProcessMemory memory{pid, program_of(pid)};
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
      std::istringstream fields(line);
      std::string key;
      std::uint64_t kib = 0;
      fields >> key >> kib;
      if (key == "Rss:")
        memory.rss_kib = kib;
      else if (key == "Pss:")
        memory.pss_kib = kib;
    }
    if (memory.rss_kib > 0) out.push_back(memory);
    // Children are listed per thread.
    std::string list = "/proc/" + std::to_string(pid) + "/task";
    if (auto* dir = ::opendir(list.c_str())) {
      while (auto* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream children(list + "/" + entry->d_name + "/children");
        for (int child; children >> child;) todo.push_back(child);
      }
      ::closedir(dir);
    }
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return out;
}

// ---- what the soak counts

struct Figures {
  std::mutex lock;
  // Per "kind transport": calls the page made, replies it received, replies that were wrong,
  // and calls the soak's own commands handled.
  std::map<std::string, std::uint64_t> made, received, wrong, handled;
  std::uint64_t calls = 0;
  std::uint64_t stream_sent = 0, stream_delivered = 0;
  std::uint64_t firehose_sent = 0, firehose_delivered = 0;
  std::uint64_t dropped_messages = 0, dropped_bytes = 0, loads_with_drop = 0;
  std::uint64_t native_emitted = 0, page_emitted = 0, events_delivered = 0;
  std::uint64_t page_loads = 0, reloads = 0, moves = 0, reports = 0;
  // At each commit: the listeners the page that went left (most and in all), those still
  // held once the bridge heard of the commit (must stay 0), and page loads whose resource
  // table was not empty by then (must stay 0); images the pages left open.
  std::uint64_t listeners_left = 0, listeners_left_most = 0, listeners_after_commit = 0;
  std::uint64_t tables_not_cleared = 0, images_kept = 0;
  std::vector<std::string> errors;
  struct Checkpoint {
    const char* name;
    double minute;
    std::vector<ProcessMemory> memory;
  };
  std::vector<Checkpoint> checkpoints;
  std::vector<Checkpoint> each_minute;  // the course between them
};

const char* transport_of(const bridge::Invocation& i) {
  // Only the scheme hands the invoke-key header to commands.
  return i.header(bridge::names::kInvokeKeyHeader) ? "scheme" : "message";
}

class SoakModule final : public bridge::Module {
 public:
  using Report = std::function<json(const json&)>;

  SoakModule(Figures& f, Report report)
      : Module("soak",
               {
                   {"echo",
                    bridge::Execution::Immediate,
                    {},
                    [&f](bridge::Invocation i) {
                      count(f, "echo", i);
                      const auto* value = std::get_if<json>(&i.payload);
                      i.reply(value ? bridge::Reply::json(*value)
                                    : bridge::Reply::bytes(std::get<bridge::Bytes>(i.payload)));
                    }},
                   {"sink",
                    bridge::Execution::Immediate,
                    {},
                    [&f](bridge::Invocation i) {
                      count(f, "sink", i);
                      // Raw bytes over the scheme; over the message handler, a JSON array of them.
                      const auto* bytes = std::get_if<bridge::Bytes>(&i.payload);
                      const auto* array = std::get_if<json>(&i.payload);
                      i.reply_json(bytes ? bytes->size() : array->is_array() ? array->size() : 0);
                    }},
                   {"source",
                    bridge::Execution::Immediate,
                    {{"size", bridge::ArgType::Unsigned32}},
                    [&f](bridge::Invocation i) {
                      count(f, "source", i);
                      auto size = i.args.get<std::uint32_t>("size");
                      i.reply(bridge::Reply::bytes(
                          bridge::Bytes(size, static_cast<std::uint8_t>(size % 251))));
                    }},
                   {"emit",
                    bridge::Execution::Task,
                    {{"from", bridge::ArgType::Unsigned32}, {"count", bridge::ArgType::Unsigned32}},
                    [&f](bridge::Invocation i) {
                      count(f, "nativeEmit", i);
                      auto from = i.args.get<std::uint32_t>("from");
                      auto n = i.args.get<std::uint32_t>("count");
                      for (std::uint32_t k = 0; k < n; ++k)
                        i.context->emit("soak", bridge::EventTarget::any(), {{"n", from + k}});
                      {
                        std::lock_guard lock(f.lock);
                        f.native_emitted += n;
                      }
                      i.reply_json(n);
                    }},
                   {"stream",
                    bridge::Execution::Task,
                    {{"channel", bridge::ArgType::String}, {"count", bridge::ArgType::Unsigned32}},
                    [&f](bridge::Invocation i) {
                      count(f, "stream", i);
                      auto id = bridge::Channel::parse_argument(i.args.get<std::string>("channel"));
                      if (!id) return (void)i.reply_error("not a channel");
                      std::uint32_t sent = 0;
                      {
                        bridge::Channel channel(*id, i.webview_label, *i.context);
                        for (std::uint32_t k = 0; k < i.args.get<std::uint32_t>("count"); ++k) {
                          auto done = stream_message(channel, k);
                          if (!done.has_value()) return (void)i.reply_error(done.error());
                          ++sent;
                        }
                      }
                      {
                        std::lock_guard lock(f.lock);
                        f.stream_sent += sent;
                      }
                      i.reply_json(sent);
                    }},
                   // Answers at once and goes on sending until the page that asked has gone.
                   {"firehose",
                    bridge::Execution::Task,
                    {{"channel", bridge::ArgType::String}},
                    [&f](bridge::Invocation i) {
                      count(f, "firehose", i);
                      auto id = bridge::Channel::parse_argument(i.args.get<std::string>("channel"));
                      if (!id) return (void)i.reply_error("not a channel");
                      i.reply_json(true);
                      bridge::Channel channel(*id, i.webview_label, *i.context);
                      auto& queue = i.context->channel_queue();
                      for (std::uint32_t k = 0; k < kFirehoseMost; ++k) {
                        while (queue.queued_bytes() >= kFirehoseBacklog)
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        if (!channel
                                 .send_bytes(bridge::Bytes(kFirehoseBytes, static_cast<std::uint8_t>(k)))
                                 .has_value())
                          break;  // the page has gone
                        std::lock_guard lock(f.lock);
                        ++f.firehose_sent;
                      }
                    }},
                   {"report",
                    bridge::Execution::Immediate,
                    {},
                    [report](bridge::Invocation i) { i.reply_json(report(std::get<json>(i.payload))); }},
               }) {}

 private:
  static void count(Figures& f, const char* kind, const bridge::Invocation& i) {
    std::lock_guard lock(f.lock);
    ++f.handled[std::string(kind) + " " + transport_of(i)];
  }

  static base::Result<void, std::string> stream_message(const bridge::Channel& channel,
                                                        std::uint32_t k) {
    auto fill = static_cast<std::uint8_t>(k % 256);
    switch (k % 4) {
      case 0: return channel.send({{"i", k}, {"pad", std::string(32, 's')}});
      case 1: return channel.send_bytes(bridge::Bytes(kSmallBytes, fill));
      case 2: return channel.send({{"i", k}, {"pad", std::string(kLargeJsonPad, 'l')}});
      default: return channel.send_bytes(bridge::Bytes(kLargeBytes, fill));
    }
  }
};

// ---- the report

std::string mib(std::uint64_t kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", kib / 1024.0);
  return text;
}

bool within_bound(std::uint64_t start, std::uint64_t end) {
  auto allowed =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(start * kGrowthShare), kGrowthFloorKib);
  return end <= start + allowed;
}

// Prints the memory table; returns whether every process stayed within the bound.
bool print_memory(const Figures& f) {
  std::printf(
      "\nmemory per process, MiB (start after warm-up, middle, end; bound: RSS at end <= RSS at start + "
      "max(%.0f%% of it, %llu MiB))\n",
      kGrowthShare * 100, static_cast<unsigned long long>(kGrowthFloorKib / 1024));
  std::printf("  %-26s %7s  %9s %8s %8s %9s   %9s %8s %8s %9s\n", "process", "pid", "RSS start",
              "middle", "end", "end/start", "PSS start", "middle", "end", "end/start");
  std::printf("  taken at minute");
  for (const auto& checkpoint : f.checkpoints)
    std::printf(" %.1f (%s)", checkpoint.minute, checkpoint.name);
  std::printf("\n");
  if (f.checkpoints.size() < 3) {
    std::printf("  fewer than three checkpoints were reached\n");
    return false;
  }
  bool flat = true;
  auto find = [](const std::vector<ProcessMemory>& list, int pid) -> const ProcessMemory* {
    for (const auto& p : list)
      if (p.pid == pid) return &p;
    return nullptr;
  };
  std::vector<int> pids;
  for (const auto& checkpoint : f.checkpoints)
    for (const auto& p : checkpoint.memory)
      if (std::find(pids.begin(), pids.end(), p.pid) == pids.end()) pids.push_back(p.pid);
  std::sort(pids.begin(), pids.end());
  for (int pid : pids) {
    const ProcessMemory* at[3] = {find(f.checkpoints[0].memory, pid), find(f.checkpoints[1].memory, pid),
                                  find(f.checkpoints[2].memory, pid)};
    std::string name;
    for (const auto* p : at)
      if (p) name = p->name;
    auto cell = [](const ProcessMemory* p, bool pss) {
      return p ? mib(pss ? p->pss_kib : p->rss_kib) : "-";
    };
    std::string rss_ratio = "-", pss_ratio = "-";
    char text[32];
    if (at[0] && at[2]) {
      std::snprintf(text, sizeof text, "%.3f", static_cast<double>(at[2]->rss_kib) / at[0]->rss_kib);
      rss_ratio = text;
      std::snprintf(text, sizeof text, "%.3f", static_cast<double>(at[2]->pss_kib) / at[0]->pss_kib);
      pss_ratio = text;
      if (!within_bound(at[0]->rss_kib, at[2]->rss_kib)) {
        flat = false;
        name += " (GREW)";
      }
    }
    std::printf("  %-26s %7d  %9s %8s %8s %9s   %9s %8s %8s %9s\n", name.c_str(), pid,
                cell(at[0], false).c_str(), cell(at[1], false).c_str(), cell(at[2], false).c_str(),
                rss_ratio.c_str(), cell(at[0], true).c_str(), cell(at[1], true).c_str(),
                cell(at[2], true).c_str(), pss_ratio.c_str());
  }
  std::printf("  RSS / PSS each minute:");
  for (int pid : pids) std::printf("  %d", pid);
  std::printf("\n");
  for (const auto& sample : f.each_minute) {
    std::printf("  %5.1f", sample.minute);
    for (int pid : pids) {
      const ProcessMemory* p = find(sample.memory, pid);
      std::printf("  %s", p ? (mib(p->rss_kib) + " / " + mib(p->pss_kib)).c_str() : "-");
    }
    std::printf("\n");
  }
  return flat;
}

// Prints the replies per kind; returns whether each kind got all its replies, none wrong.
bool print_replies(const Figures& f) {
  bool replies_ok = true;
  std::printf("\nreplies per kind and transport\n  %-22s %10s %10s %8s %10s\n", "kind", "expected",
              "received", "wrong", "handled");
  std::uint64_t expected_all = 0, received_all = 0;
  for (const auto& entry : f.made) {
    // Named, not bound: clang 14 cannot capture a structured binding.
    const std::string& kind = entry.first;
    const std::uint64_t made = entry.second;
    auto get = [&](const std::map<std::string, std::uint64_t>& table) {
      auto it = table.find(kind);
      return it == table.end() ? std::uint64_t{0} : it->second;
    };
    std::uint64_t received = get(f.received), wrong = get(f.wrong);
    // The bridge's own commands (events, images, resources, menus, trays) are not the soak
    // module's to count.
    const bool own = kind.starts_with("event.") || kind.starts_with("image.") ||
                     kind.starts_with("resources.") || kind.starts_with("menu.") ||
                     kind.starts_with("tray.");
    std::string handled = own ? "" : std::to_string(get(f.handled));
    std::printf("  %-22s %10llu %10llu %8llu %10s\n", kind.c_str(),
                static_cast<unsigned long long>(made), static_cast<unsigned long long>(received),
                static_cast<unsigned long long>(wrong), handled.c_str());
    expected_all += made;
    received_all += received;
    if (received != made || wrong != 0 || (!own && get(f.handled) != made)) replies_ok = false;
  }
  std::printf("  %-22s %10llu %10llu\n", "all", static_cast<unsigned long long>(expected_all),
              static_cast<unsigned long long>(received_all));

  return replies_ok;
}

// Prints every figure; returns the exit status.
int print_report(const Figures& f, double minutes, bool stalled, std::size_t queued_at_end) {
  std::printf("== bridge soak in WebKitGTK: %.1f minutes, %llu calls made by the page\n", minutes,
              static_cast<unsigned long long>(f.calls));
  std::printf(
      "page loads %llu: reloads %llu, moves to the other transport's address %llu; rounds reported %llu\n",
      static_cast<unsigned long long>(f.page_loads), static_cast<unsigned long long>(f.reloads),
      static_cast<unsigned long long>(f.moves), static_cast<unsigned long long>(f.reports));

  const bool replies_ok = print_replies(f) && !stalled;

  std::printf(
      "\nchannel messages (streams, a quarter each small JSON, %zu B inline bytes, %zu B JSON and %zu KiB bytes "
      "fetched): sent %llu, delivered %llu\n",
      kSmallBytes, kLargeJsonPad, kLargeBytes / 1024, static_cast<unsigned long long>(f.stream_sent),
      static_cast<unsigned long long>(f.stream_delivered));
  std::printf(
      "channel data left unfetched when the page went (%zu KiB messages): sent %llu, delivered before the "
      "page went %llu, still queued and released at the next page load %llu (%s MiB, at %llu of %llu loads)\n",
      kFirehoseBytes / 1024, static_cast<unsigned long long>(f.firehose_sent),
      static_cast<unsigned long long>(f.firehose_delivered),
      static_cast<unsigned long long>(f.dropped_messages), mib(f.dropped_bytes / 1024).c_str(),
      static_cast<unsigned long long>(f.loads_with_drop), static_cast<unsigned long long>(f.page_loads));
  std::printf("channel data still queued at the end: %zu bytes\n", queued_at_end);
  std::printf(
      "events (listen + emit round trips): emitted %llu (by the page %llu, natively %llu), delivered %llu\n",
      static_cast<unsigned long long>(f.page_emitted) +
          static_cast<unsigned long long>(f.native_emitted),
      static_cast<unsigned long long>(f.page_emitted), static_cast<unsigned long long>(f.native_emitted),
      static_cast<unsigned long long>(f.events_delivered));
  std::printf(
      "listeners the page that went left at its commit: %llu in all, at most %llu at one load; still held "
      "after the commit: %llu\n",
      static_cast<unsigned long long>(f.listeners_left),
      static_cast<unsigned long long>(f.listeners_left_most),
      static_cast<unsigned long long>(f.listeners_after_commit));
  std::printf(
      "images left open by their pages: %llu; page loads whose resource table was not empty at the next "
      "commit: %llu\n",
      static_cast<unsigned long long>(f.images_kept),
      static_cast<unsigned long long>(f.tables_not_cleared));
  const bool page_loads_ok =
      f.listeners_after_commit == 0 && f.tables_not_cleared == 0 && f.listeners_left > 0;
  const bool channels_ok = f.stream_sent == f.stream_delivered && f.dropped_messages > 0;
  const bool events_ok = f.page_emitted + f.native_emitted == f.events_delivered;

  const bool flat = print_memory(f);
  for (const auto& error : f.errors) std::printf("page error: %s\n", error.c_str());
  std::printf("\n");
  if (stalled) std::printf("FAILED: the page stopped reporting (a reply it waited for never came)\n");
  if (!replies_ok) std::printf("FAILED: replies lost or wrong\n");
  if (!channels_ok)
    std::printf("FAILED: channel messages lost, or no page went with data still queued\n");
  if (!events_ok) std::printf("FAILED: events lost or doubled\n");
  if (!flat) std::printf("FAILED: memory (RSS) grew past the bound\n");
  if (!page_loads_ok) std::printf("FAILED: listeners or resources outlived their page load\n");
  const bool passed = replies_ok && channels_ok && events_ok && flat && page_loads_ok;
  if (passed) std::printf("soak passed: every reply, channel message and event arrived; memory flat\n");
  return passed ? 0 : 1;
}

// Adds one round's counts to the totals; called with the figures' lock held.
void add_round(Figures& f, const json& round) {
  for (const auto& [table, into] :
       {std::pair{"made", &f.made}, {"received", &f.received}, {"wrong", &f.wrong}})
    for (const auto& [kind, n] : round[table].items()) {
      (*into)[kind] += n.get<std::uint64_t>();
      if (std::string(table) == "made") f.calls += n.get<std::uint64_t>();
    }
  f.stream_delivered += round["channelDelivered"].get<std::uint64_t>();
  f.firehose_delivered += round["firehoseDelivered"].get<std::uint64_t>();
  f.page_emitted += round["pageEmitted"].get<std::uint64_t>();
  f.events_delivered += round["eventsDelivered"].get<std::uint64_t>();
  f.images_kept += round.value("imagesKept", std::uint64_t{0});
  for (const auto& error : round["errors"])
    if (f.errors.size() < 20) f.errors.push_back(error.get<std::string>());
}

// Measures what the page that went left behind, then lets the bridge release it.
void page_load(Figures& f, bridge::Bridge& bridge, platform::Webview& webview) {
  // What the page that went was sent and never fetched: released by the bridge right here.
  auto& queue = bridge.channel_queue();
  {
    std::lock_guard lock(f.lock);
    ++f.page_loads;
    if (queue.size() > 0) ++f.loads_with_drop;
    f.dropped_messages += queue.size();
    f.dropped_bytes += queue.queued_bytes();
  }
  const std::size_t left = bridge.event_registry()->count(webview.label());
  const bool cleared = webview.resources().size() == 0 && webview.resources().bytes() == 0;
  bridge.on_page_load(webview);
  const std::size_t held = bridge.event_registry()->count(webview.label());
  std::lock_guard lock(f.lock);
  f.listeners_left += left;
  f.listeners_left_most = std::max<std::uint64_t>(f.listeners_left_most, left);
  f.listeners_after_commit += held;
  if (!cleared) ++f.tables_not_cleared;
}

void add_modules(bridge::Bridge& bridge, Figures& f, SoakModule::Report report) {
  bridge::testing::add_bridge_modules(bridge, kIdentifier);
  bridge.add_module(std::make_shared<SoakModule>(f, std::move(report)));
  bridge.add_module(std::make_shared<bridge::modules::MenuModule>(
      config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, bridge.menu_followers()));
}

// Memory at a moment of the same phase each time: the page idle, waiting for the answer to
// its round. Called with the figures' lock held.
void sample_checkpoint(Figures& f, double minute, double minutes, bool over) {
  const double warm = std::min(2.0, minutes / 10);
  const char* names[] = {"start", "middle", "end"};
  const double at[] = {warm, minutes / 2, minutes};
  const std::size_t next = f.checkpoints.size();
  if (next < 3 && (next == 2 ? over : minute >= at[next]))
    f.checkpoints.push_back({names[next], minute, sample_memory()});
}

void note_minute(Figures& f, double minute) {
  f.each_minute.push_back({"", minute, sample_memory()});
  std::fprintf(stderr, "soak: minute %.1f, %llu calls, %llu page loads\n", minute,
               static_cast<unsigned long long>(f.calls), static_cast<unsigned long long>(f.page_loads));
}

// The window the soak runs in: the bridge's page scripts and handlers, watched at each page load.
tests::gtk::EngineOptions engine_options(bridge::testing::Collector& collector, bridge::Bridge& bridge,
                                         Figures& f, std::string start_url) {
  tests::gtk::EngineOptions options;
  collector.fill(options);
  options.handlers.window_event = [&bridge](platform::App& app, platform::Window& w,
                                            const platform::WindowEvent& e) {
    return bridge.on_window_event(app, w, e);
  };
  options.handlers.page_load = [&f, &bridge](platform::App&, platform::Webview& webview) {
    page_load(f, bridge, webview);
  };
  options.start_url = std::move(start_url);
  options.identifier = kIdentifier;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (!(minutes > 0)) {
    std::fprintf(stderr, "usage: soak_host [minutes]\n");
    return 2;
  }
  const auto duration = std::chrono::duration<double, std::ratio<60>>(minutes);
  const std::uint64_t target_calls = static_cast<std::uint64_t>(minutes * kCallsPerMinute);

  const std::string page = read_file(QUORVANE_SOAK_PAGE);
  bridge::testing::FixtureServer server({
      {"/soak", {page, {}}},
      // Refuses the ipc scheme, so that this page's calls take the message handler.
      {"/soak-message",
       {page, {{"Content-Security-Policy", "default-src 'self' 'unsafe-inline'; connect-src 'self'"}}}},
  });

  Figures f;
  const auto began = Clock::now();
  auto minute_now = [&] {
    return std::chrono::duration<double, std::ratio<60>>(Clock::now() - began).count();
  };
  auto last_report = std::make_shared<std::atomic<Clock::rep>>(Clock::now().time_since_epoch().count());
  bool done = false;
  double next_progress = 1.0;

  // A round's figures from the page; the answer says whether it goes on.
  auto report = [&](const json& round) -> json {
    last_report->store(Clock::now().time_since_epoch().count());
    const double minute = minute_now();
    std::lock_guard lock(f.lock);
    ++f.reports;
    add_round(f, round);
    const bool over = minute >= minutes && f.calls >= target_calls;
    sample_checkpoint(f, minute, minutes, over);
    if (minute >= next_progress) {
      next_progress = std::floor(minute) + 1;
      note_minute(f, minute);
    }
    if (over && f.checkpoints.size() == 3) {
      done = true;
      return {{"stop", true}};
    }
    ++(round["next"] == "reload" ? f.reloads : f.moves);
    return {{"stop", false}};
  };

  bridge::testing::AllowAll policy;
  bridge::Bridge bridge(policy, bridge::testing::kKey, "localhost");
  add_modules(bridge, f, report);
  bridge::testing::Collector collector;
  if (auto installed = bridge.install(collector); !installed.has_value()) {
    std::fprintf(stderr, "soak: %s\n", installed.error().c_str());
    return 1;
  }

  tests::gtk::EngineOptions options = engine_options(collector, bridge, f, server.url("/soak"));

  bool stalled = false;
  auto ended = tests::gtk::run_engine(options, [&](tests::gtk::EngineSession& session) {
    bridge.attach(session.app());
    while (!done && !stalled) {
      (void)session.wait_until([&] { return done; }, std::chrono::seconds(5));
      auto since = Clock::now() - Clock::time_point(Clock::duration(last_report->load()));
      stalled = !done && since > kStall;
    }
    // The last answer reaches the page before the window goes.
    session.pump(std::chrono::milliseconds(200));
  });
  bridge.detach();
  if (!ended.has_value()) {
    std::fprintf(stderr, "soak: %s\n", ended.error().message.c_str());
    return 1;
  }
  return print_report(f, minute_now(), stalled, bridge.channel_queue().queued_bytes());
}
