/*
 * Sets environment variables for this process and keeps them from the programs it starts. One
 * function sets and records a name; the other copies the environment without the recorded names.
 * One lock covers both.
 */
#include "base/environment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace base {

namespace {

std::mutex g_lock;

std::vector<std::string>& added_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool set_for_this_process(const char* name, const char* value) {
  std::lock_guard lock(g_lock);
  if (std::getenv(name) != nullptr) return false;
  if (setenv(name, value, 0) != 0) return false;
  // Recorded only once set, so a variable that was already there still reaches children.
  added_names().emplace_back(name);
  return true;
}

std::vector<std::string> environment_for_children() {
  std::lock_guard lock(g_lock);
  const std::vector<std::string>& added = added_names();
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::size_t name_length =
        equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry);
    // Lengths are compared too, so a recorded AB drops AB=1 but keeps ABC=1.
    const bool ours = std::any_of(added.begin(), added.end(), [&](const std::string& name) {
      return name.size() == name_length && name.compare(0, name_length, *entry, name_length) == 0;
    });
    if (!ours) entries.emplace_back(*entry);
  }
  return entries;
}

}  // namespace base
