#pragma once

// Native objects that pages create through the bridge (images, menus, tray icons) live in
// resource tables at app, window and webview level until the page closes them or the exit
// clean-up clears the tables. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/types.h"

namespace platform {

using ResourceId = std::uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // The memory the resource holds of its own (pixels, say), counted against its table's
  // byte bound. Read once, when the resource is added.
  virtual std::uint64_t bytes() const { return 0; }
};

// What one table may hold. A webview's table is what its page holds, so these bound what a
// page can make the program keep; the shell's own tables never come near them.
inline constexpr std::size_t kMaxResourcesPerTable = 10000;
inline constexpr std::uint64_t kMaxResourceBytesPerTable = std::uint64_t(256) << 20;

// The error texts of a table past its bounds.
std::string too_many_resources_text();
std::string too_many_resource_bytes_text(std::uint64_t held, std::uint64_t wanted);

class ResourceTable {
 public:
  // Fails, adding nothing, when the table would hold more than kMaxResourcesPerTable
  // resources or kMaxResourceBytesPerTable bytes. Ids come from one process-wide sequence,
  // so an id names at most one table's entry and none is handed out twice in a run; the
  // sequence is a keyed permutation drawn at start, so an id tells nothing of the ids before
  // or after it (a page cannot find another page's resources by counting).
  [[nodiscard]] Result<ResourceId> add(std::shared_ptr<Resource> resource);
  // Whether `count` more resources of `bytes` in all would fit now; the error is add()'s.
  Result<void> admits(std::size_t count, std::uint64_t bytes) const;
  std::shared_ptr<Resource> get(ResourceId id) const;
  // True when the id was held (the resource is released now).
  bool close(ResourceId id);
  void clear();
  std::size_t size() const { return m_entries.size(); }
  std::uint64_t bytes() const { return m_bytes; }

 private:
  struct Entry {
    std::shared_ptr<Resource> resource;
    std::uint64_t bytes = 0;
  };
  std::map<ResourceId, Entry> m_entries;
  std::uint64_t m_bytes = 0;
};

namespace detail {
// The id the process-wide sequence gives at position `n` (a bijection of 32-bit numbers).
ResourceId permuted_resource_id(std::uint32_t n);
}  // namespace detail

}  // namespace platform
