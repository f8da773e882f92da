#include "platform/resources.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<ResourceId> g_next_id{1};
}

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  ResourceId id = g_next_id.fetch_add(1, std::memory_order_relaxed);
  m_entries.emplace(id, std::move(resource));
  return id;
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  auto it = m_entries.find(id);
  return it == m_entries.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) { return m_entries.erase(id) > 0; }

void ResourceTable::clear() {
  // Move out first: a resource's destructor may touch the table.
  auto entries = std::move(m_entries);
  m_entries.clear();
}

}  // namespace platform
