// URL parsing cost, printed as a multiple of copying the same input into a std::string (the
// least any parser that owns its serialization must do), measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/url.h"

namespace {

using base::url::Url;

struct Input {
  const char* name;
  std::string_view text;
  bool relative;  // parsed against https://app.example/dir/page.html
};

// Names must be unique, since the reporter pairs copy and parse times by them. The IDN literal is
// split because the c of "cher" would otherwise be read as another hex digit of \xBC.
const Input kInputs[] = {
    {"absolute", "https://app.example/library/index.html?tab=recent#top", false},
    {"loopback", "http://localhost:3456/ondrel", false},
    {"relative_file_name", "index.html", true},
    {"relative_root", "/account/settings?x=1", true},
    {"dot_segments", "https://app.example/a/./b/../c/%2e%2E/d/index.html", false},
    {"ipv4_host", "http://0x7f.1:8080/", false},
    {"ipv6_host", "http://[2001:db8::8a2e:370:7334]/", false},
    {"idn_host",
     "https://b\xC3\xBC"
     "cher.example/",
     false},
    {"opaque_path", "mailto:someone@example.com", false},
    {"long_query", "https://app.example/search?q=a%20long%20query&page=2&sort=desc&filter=none&lang=en",
     false},
};

// Parsed once on first use and kept until exit, so parse_input can hold a pointer to it.
const Url& base_url() {
  static const Url base = Url::parse("https://app.example/dir/page.html").value();
  return base;
}

// A short input such as index.html may fit inside the string object, so its baseline has no
// allocation and its ratio comes out higher.
void copy_input(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
}

void parse_input(benchmark::State& state, const Input& input) {
  // Fetched before the timed loop, so parsing the base is not counted.
  const Url* base = input.relative ? &base_url() : nullptr;
  for (auto _ : state) {
    auto url = Url::parse(input.text, base);
    benchmark::DoNotOptimize(url);
  }
}

// Prints the usual table, then each parse's time over its copy baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With --benchmark_repetitions, the median stands for the benchmark.
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        m_times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The ratios wait until here because an input's copy and parse results come from separate
  // benchmarks.
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nparse time as a multiple of copying the input:\n");
    for (const Input& input : kInputs) {
      // A benchmark left out by a filter reads as 0 here, and without a copy time the row is
      // skipped. With a copy of 20 ns and a parse of 150 ns the row shows 7.5x.
      const double copy = m_times["copy/" + std::string(input.name)];
      const double parse = m_times["parse/" + std::string(input.name)];
      if (copy > 0) std::printf("  %-20s %6.1fx\n", input.name, parse / copy);
    }
  }

 private:
  // Keyed by full benchmark name, such as copy/absolute.
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Input& input : kInputs) {
    benchmark::RegisterBenchmark(("copy/" + std::string(input.name)).c_str(), copy_input, input.text);
    benchmark::RegisterBenchmark(("parse/" + std::string(input.name)).c_str(), parse_input, input);
  }
  // Reads the --benchmark_ flags, so it must come before the run that obeys them.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
