// Resident memory of the image module's resources on the headless backend: 1,000 images made
// and closed, then 100 page loads that each leave 10 images open. Each figure is printed
// beside the resident size measured after a warm-up round in the same run; flat means the
// resources go with their closing and with their page.

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/bridge/native/harness.h"

namespace {

using nlohmann::json;
using bridge::testing::Harness;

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

std::uint32_t make_image(Harness& h, platform::headless::Controller& c, const std::string& body) {
  auto r = c.fetch("ipc", h.request("plugin:image|new", body));
  return r.has_value() ? json::parse(bridge::testing::body_text(r.value())).get<std::uint32_t>() : 0;
}

void close_image(Harness& h, platform::headless::Controller& c, std::uint32_t rid) {
  (void)c.fetch("ipc", h.request("plugin:resources|close", json{{"rid", rid}}.dump()));
}

}  // namespace

int main() {
  bridge::testing::AllowAll policy;
  Harness h(policy);
  const std::string body =
      json{{"rgba", std::vector<int>(std::size_t(kSide) * kSide * 4, 128)}, {"width", kSide}, {"height", kSide}}.dump();
  h.run([&](platform::headless::Controller& c) {
    // Warm-up, until the allocator's arenas (one per worker thread that decodes) have grown to
    // their working size: a first round of 500 cycles takes them there.
    for (int i = 0; i < 500; ++i) close_image(h, c, make_image(h, c, body));
    for (int i = 0; i < 20; ++i) {
      for (int j = 0; j < 10; ++j) make_image(h, c, body);
      (void)c.navigate_page("main", bridge::testing::kPageUrl);
    }
    const long baseline = resident_kib();
    std::printf("baseline after warm-up: %ld KiB resident\n", baseline);

    for (int i = 0; i < 1000; ++i) close_image(h, c, make_image(h, c, body));
    const long after_cycles = resident_kib();
    std::printf("1000 create/close cycles: %ld KiB resident, %.3f x baseline\n", after_cycles,
                double(after_cycles) / double(baseline));

    for (int i = 0; i < 100; ++i) {
      for (int j = 0; j < 10; ++j) make_image(h, c, body);
      (void)c.navigate_page("main", bridge::testing::kPageUrl);
    }
    const long after_reloads = resident_kib();
    std::printf("100 page loads, 10 images left open by each: %ld KiB resident, %.3f x baseline "
                "(1000 images kept would be about %ld KiB more)\n",
                after_reloads, double(after_reloads) / double(baseline), 1000L * kSide * kSide * 4 / 1024);
  });
  return 0;
}
