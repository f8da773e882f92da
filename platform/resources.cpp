#include "platform/resources.h"

#include <array>
#include <atomic>

#include "base/entropy.h"

namespace platform {

namespace {

std::atomic<std::uint32_t> g_next_position{1};

// A four-round Feistel network on the two 16-bit halves, keyed from the system's entropy
// source once per run: a permutation of all 32-bit numbers, so distinct positions give
// distinct ids, in an order that cannot be followed without the key.
struct IdKey {
  std::array<std::uint64_t, 4> rounds{};
  IdKey() {
    std::array<std::uint8_t, sizeof rounds> bytes{};
    // Without entropy (never on a working system) the ids are still unique, only guessable.
    if (base::fill_random(bytes).has_value())
      for (std::size_t i = 0; i < bytes.size(); ++i) rounds[i / 8] = (rounds[i / 8] << 8) | bytes[i];
  }
};

const IdKey& id_key() {
  static const IdKey key;
  return key;
}

// splitmix64's finaliser: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

namespace detail {

ResourceId permuted_resource_id(std::uint32_t n) {
  std::uint32_t left = n >> 16, right = n & 0xFFFF;
  for (std::uint64_t key : id_key().rounds) {
    const std::uint32_t next = left ^ static_cast<std::uint32_t>(mix(key ^ right) >> 48);
    left = right;
    right = next;
  }
  return (left << 16) | right;
}

}  // namespace detail

std::string too_many_resources_text() {
  return "a page may hold at most " + std::to_string(kMaxResourcesPerTable) +
         " resources (images, menus, tray icons): close the ones it no longer needs";
}

std::string too_many_resource_bytes_text(std::uint64_t held, std::uint64_t wanted) {
  return "a page may hold at most " + std::to_string(kMaxResourceBytesPerTable) +
         " bytes of resources: it holds " + std::to_string(held) + " and this needs " +
         std::to_string(wanted) + " more; close the ones it no longer needs";
}

Result<void> ResourceTable::admits(std::size_t count, std::uint64_t bytes) const {
  if (count > kMaxResourcesPerTable - m_entries.size()) return fail(too_many_resources_text());
  if (bytes > kMaxResourceBytesPerTable - m_bytes)
    return fail(too_many_resource_bytes_text(m_bytes, bytes));
  return {};
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
  const std::uint64_t bytes = resource->bytes();
  if (auto room = admits(1, bytes); !room.has_value()) return base::Unexpected{std::move(room).error()};
  ResourceId id = 0;
  // 0 is never an id: pages and callers take it for "none".
  while (id == 0)
    id = detail::permuted_resource_id(g_next_position.fetch_add(1, std::memory_order_relaxed));
  m_entries.emplace(id, Entry{std::move(resource), bytes});
  m_bytes += bytes;
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  auto it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : it->second.resource;
}

bool ResourceTable::close(ResourceId id) {
  auto it = m_entries.find(id);
  if (it == m_entries.end()) return false;
  // Out of the table before it is released: its destructor may touch the table.
  Entry entry = std::move(it->second);
  m_entries.erase(it);
  m_bytes -= entry.bytes;
  return true;
}

void ResourceTable::clear() {
  // Move out first: a resource's destructor may touch the table.
  auto entries = std::move(m_entries);
  m_entries.clear();
  m_bytes = 0;
}

}  // namespace platform
