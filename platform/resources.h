#pragma once

// Native objects that pages create through the bridge (images, menus, tray icons) live in
// resource tables at app, window and webview level until the page closes them or the exit
// clean-up clears the tables. Main thread only.

#include <cstdint>
#include <map>
#include <memory>

namespace platform {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  // Ids come from one process-wide counter, so an id names at most one table's entry.
  ResourceId add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(ResourceId id) const;
  // True when the id was held (the resource is released now).
  bool close(ResourceId id);
  void clear();
  std::size_t size() const { return m_entries.size(); }

 private:
  std::map<ResourceId, std::shared_ptr<Resource>> m_entries;
};

}  // namespace platform
