// The cost of one access check, printed also as a multiple of what no check can avoid,
// measured in the same run: reading the identifier and the page's host and comparing them
// byte for byte with a granted one. And the cost of computing a call origin from an Origin
// header's text.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/acl/baked_policy.h"

namespace {

using bridge::acl::AccessQuery;
using bridge::acl::CallOrigin;
using bridge::acl::Policy;

const Policy& policy() {
  static const Policy baked =
      bridge::acl::make_baked_policy({"app.quorvane.example", "quorvane", "hosting.example", "localhost",
                                      "quorvane", "https://app.quorvane.example/",
                                      "plugin:__QUORVANE_CHANNEL__|fetch"})
          .value();
  return baked;
}

CallOrigin origin_of(std::string_view text) {
  return policy().call_origin(base::url::Url::parse(text).value());
}

struct CheckCase {
  const char* name;
  std::string_view command;
  std::string_view page;
};

// Remote origins; the grants are tried in order, so the last remote grant (R5) and a
// refusal (all five patterns tried) are the dearest.
const CheckCase kChecks[] = {
    {"allowed_preview", "plugin:window|title", "https://quorvane-pr-12.hosting.example/sorvik"},
    {"allowed_loopback_3000", "plugin:window|start_dragging", "http://localhost:3000/"},
    {"refused_other_site", "plugin:window|title", "https://app.quorvane.example.evil.example/"},
    {"refused_not_in_table", "plugin:window|close", "https://quorvane-pr-12.hosting.example/"},
};

// The floor: the identifier and the host compared with equal copies held elsewhere, as a
// check must compare them with its table's. The copies keep the compiler from folding the
// comparison away.
void compare_floor(benchmark::State& state, const CheckCase& c) {
  const base::url::Url url = base::url::Url::parse(c.page).value();
  const std::string command_copy(c.command);
  const std::string host_copy(url.hostname());
  for (auto _ : state) {
    std::string_view command = c.command;
    std::string_view host = url.hostname();
    benchmark::DoNotOptimize(command);
    benchmark::DoNotOptimize(host);
    const bool same = command == command_copy && host == host_copy;
    benchmark::DoNotOptimize(same);
  }
}

void check(benchmark::State& state, const CheckCase& c) {
  const CallOrigin origin = origin_of(c.page);
  const AccessQuery query{c.command, "main", "main", origin};
  const Policy& checked = policy();
  for (auto _ : state) {
    auto scopes = checked.check(query);
    benchmark::DoNotOptimize(scopes);
  }
}

void origin_from_header(benchmark::State& state, std::string_view header) {
  for (auto _ : state) {
    auto url = base::url::Url::parse(header);
    auto origin = policy().call_origin(url.value());
    benchmark::DoNotOptimize(origin);
  }
}

void origin_from_parsed(benchmark::State& state, std::string_view header) {
  const base::url::Url url = base::url::Url::parse(header).value();
  for (auto _ : state) {
    auto origin = policy().call_origin(url);
    benchmark::DoNotOptimize(origin);
  }
}

const std::string_view kHeaders[] = {"https://app.quorvane.example",
                                     "https://quorvane-pr-12.hosting.example"};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        m_times[run.run_name.str()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\ncheck time as a multiple of comparing its identifier and host alone:\n");
    for (const CheckCase& c : kChecks) {
      const double base = m_times["floor/" + std::string(c.name)];
      const double time = m_times["check/" + std::string(c.name)];
      if (base > 0) std::printf("  %-24s %6.1f ns  %5.1fx\n", c.name, time, time / base);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const CheckCase& c : kChecks) {
    benchmark::RegisterBenchmark(("floor/" + std::string(c.name)).c_str(), compare_floor, c);
    benchmark::RegisterBenchmark(("check/" + std::string(c.name)).c_str(), check, c);
  }
  for (std::string_view header : kHeaders) {
    benchmark::RegisterBenchmark(("origin_from_header/" + std::string(header)).c_str(),
                                 origin_from_header, header);
    benchmark::RegisterBenchmark(("origin_from_parsed/" + std::string(header)).c_str(),
                                 origin_from_parsed, header);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
