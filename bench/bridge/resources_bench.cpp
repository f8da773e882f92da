// Resident memory of the resources pages make, on the headless backend: for images, trays
// and menus, 1,000 made and closed, then 100 page loads that each leave 10 open. Each figure
// is printed beside the resident size measured after a warm-up round of the same kind in the
// same run; flat means the resources go with their closing and with their page.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/modules/menu_module.h"
#include "tests/bridge/native/harness.h"

namespace {

using bridge::testing::Harness;
using nlohmann::json;
using Controller = platform::headless::Controller;
using Rids = std::vector<std::uint32_t>;

constexpr std::uint32_t kSide = 256;  // 256 KiB of pixels per image

// After handing free heap back to the system: the worker threads that decode allocate from
// arenas of their own, and what those keep cached would otherwise read as held memory.
long resident_kib() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

json call(Harness&, Controller& c, const std::string& identifier, const json& args) {
  return bridge::testing::call(c, identifier, args).value;
}

std::uint32_t rid_of(const json& answer) {
  if (answer.is_number_unsigned()) return answer.get<std::uint32_t>();
  return answer.is_object() ? answer.value("rid", 0u) : 0u;
}

void close_all(Harness& h, Controller& c, const Rids& rids) {
  for (std::uint32_t rid : rids) (void)call(h, c, "plugin:resources|close", {{"rid", rid}});
}

// One kind of resource: `make` builds one unit of it (what a page would make at once) and
// answers every rid it made.
struct Subject {
  const char* name;
  std::function<Rids(Harness&, Controller&)> make;
};

Rids image_unit(Harness& h, Controller& c) {
  static const json body{{"rgba", std::vector<int>(std::size_t(kSide) * kSide * 4, 128)},
                         {"width", kSide},
                         {"height", kSide}};
  return {rid_of(call(h, c, "plugin:image|new", body))};
}

// Three items, a check item, a submenu and the menu that holds it, as a page's menu bar.
Rids menu_unit(Harness& h, Controller& c) {
  Rids rids;
  auto make = [&](const char* kind, json options) {
    rids.push_back(rid_of(call(h, c, "plugin:menu|new",
                               {{"kind", kind}, {"options", options}, {"handler", "__CHANNEL__:41"}})));
    return rids.back();
  };
  Rids items;
  for (const char* text : {"Open", "Save", "Close"})
    items.push_back(make("MenuItem", {{"text", text}, {"accelerator", "CmdOrCtrl+S"}}));
  items.push_back(make("Check", {{"text", "Wrap"}, {"checked", true}}));
  const std::uint32_t file = make("Submenu", {{"text", "File"}, {"items", items}});
  rids.push_back(
      rid_of(call(h, c, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {file}}}}})));
  (void)call(h, c, "plugin:menu|set_as_window_menu", {{"rid", rids.back()}});
  return rids;
}

// A tray with a 16 x 16 picture, a tooltip, a title and a menu of three items.
Rids tray_unit(Harness& h, Controller& c) {
  Rids rids;
  rids.push_back(
      rid_of(call(h, c, "plugin:image|new",
                  {{"rgba", std::vector<int>(16 * 16 * 4, 200)}, {"width", 16}, {"height", 16}})));
  Rids items;
  for (const char* text : {"Pause", "Resume", "Stop"})
    items.push_back(
        rid_of(call(h, c, "plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", text}}}})));
  rids.insert(rids.end(), items.begin(), items.end());
  rids.push_back(
      rid_of(call(h, c, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", items}}}})));
  const json tray =
      call(h, c, "plugin:tray|new",
           {{"icon", rids[0]}, {"menu", rids.back()}, {"tooltip", "Sync"}, {"title", "Idle"}});
  rids.push_back(rid_of(tray));
  return rids;
}

void measure(Harness& h, Controller& c, const Subject& subject) {
  auto cycle = [&] { close_all(h, c, subject.make(h, c)); };
  auto loads = [&](int count) {
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < 10; ++j) (void)subject.make(h, c);
      (void)c.navigate_page("main", bridge::testing::kPageUrl);
    }
    c.drain();
  };
  // Warm-up, until the allocator's arenas (one per worker thread that decodes) have grown to
  // their working size: a first round of 500 cycles takes them there.
  for (int i = 0; i < 500; ++i) cycle();
  loads(20);
  const long baseline = resident_kib();
  std::printf("%s: baseline after warm-up: %ld KiB resident\n", subject.name, baseline);

  for (int i = 0; i < 1000; ++i) cycle();
  c.drain();
  const long after_cycles = resident_kib();
  std::printf("%s: 1000 create/close cycles: %ld KiB resident, %.3f x baseline\n", subject.name,
              after_cycles, double(after_cycles) / double(baseline));

  loads(100);
  const long after_loads = resident_kib();
  std::printf("%s: 100 page loads, 10 left open by each: %ld KiB resident, %.3f x baseline\n",
              subject.name, after_loads, double(after_loads) / double(baseline));
}

}  // namespace

int main(int argc, char** argv) {
  // Optional: the names of the subjects to measure (image, tray, menu); all by default.
  std::vector<std::string> wanted(argv + 1, argv + argc);
  const Subject subjects[] = {{"image", image_unit}, {"tray", tray_unit}, {"menu", menu_unit}};
  bridge::testing::AllowAll policy;
  platform::headless::Options options;
  options.long_run = true;
  Harness h(policy, options);
  h.bridge->add_module(std::make_shared<bridge::modules::MenuModule>(
      config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
  h.run([&](Controller& c) {
    for (const Subject& subject : subjects)
      if (wanted.empty() || std::find(wanted.begin(), wanted.end(), subject.name) != wanted.end())
        measure(h, c, subject);
    std::printf("(1000 images kept would be about %ld KiB more)\n", 1000L * kSide * kSide * 4 / 1024);
  });
  return 0;
}
