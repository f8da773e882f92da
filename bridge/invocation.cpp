#include "bridge/invocation.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace bridge {

namespace {

// Up to this many values a document is freed where it is: the walk that counts them stays
// short, and so does the freeing.
constexpr std::size_t kValuesFreedInPlace = 4096;
// Documents handed to threads and not yet freed; past this they are freed in place, so that
// a page cannot make the program hold its documents faster than they go.
constexpr int kMostFreedElsewhere = 16;
std::atomic<int> freed_elsewhere{0};

bool has_more_values_than(const nlohmann::json& document, std::size_t limit) {
  std::vector<const nlohmann::json*> todo{&document};
  std::size_t seen = 0;
  while (!todo.empty()) {
    const nlohmann::json* value = todo.back();
    todo.pop_back();
    ++seen;
    if (!value->is_structured()) continue;
    for (const nlohmann::json& item : *value) {
      if (seen + todo.size() >= limit) return true;
      todo.push_back(&item);
    }
  }
  return false;
}

}  // namespace

Invocation::~Invocation() {
  auto* document = std::get_if<nlohmann::json>(&payload);
  if (document == nullptr || !document->is_structured()) return;
  if (!has_more_values_than(*document, kValuesFreedInPlace)) return;
  if (freed_elsewhere.fetch_add(1) >= kMostFreedElsewhere) {
    --freed_elsewhere;
    return;
  }
  // A thread of its own, not the command workers: it needs nothing that may be gone by the
  // time it runs, even at the program's end.
  try {
    std::thread([gone = std::move(*document)]() mutable {
      nlohmann::json().swap(gone);
      --freed_elsewhere;
    }).detach();
  } catch (const std::system_error&) {
    --freed_elsewhere;  // no thread to be had: the document goes here after all
  }
}

}  // namespace bridge
