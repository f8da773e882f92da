#include "platform/gtk/web_processes.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::gtk {

namespace {

// The kernel's name for the engine's page process: its program name cut to 15 bytes.
constexpr const char kWebProcessName[] = "WebKitWebProces";

std::string first_line_of(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Whether `pid` still runs: there and not a zombie waiting to be reaped.
bool runs(pid_t pid) {
  const std::string stat = first_line_of("/proc/" + std::to_string(pid) + "/stat");
  // "pid (name) state ...": the name may hold spaces and parentheses, the state follows the
  // last closing one.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

std::vector<pid_t> running_web_processes() {
  std::vector<pid_t> found;
  const std::string tasks = "/proc/" + std::to_string(getpid()) + "/task";
  GDir* dir = g_dir_open(tasks.c_str(), 0, nullptr);
  if (!dir) return found;
  while (const char* task = g_dir_read_name(dir)) {
    std::istringstream children(first_line_of(tasks + "/" + task + "/children"));
    pid_t child = 0;
    while (children >> child) {
      if (first_line_of("/proc/" + std::to_string(child) + "/comm") == kWebProcessName &&
          std::find(found.begin(), found.end(), child) == found.end())
        found.push_back(child);
    }
  }
  g_dir_close(dir);
  return found;
}

bool wait_for_web_processes(const std::vector<pid_t>& processes, std::chrono::milliseconds bound) {
  const gint64 deadline = g_get_monotonic_time() + std::chrono::microseconds(bound).count();
  // A timer wakes the loop to look again: the engine tells this process nothing when a page
  // process ends.
  const guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool all_ended = false;
  while (!(all_ended = std::none_of(processes.begin(), processes.end(), runs)) &&
         g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return all_ended;
}

}  // namespace platform::gtk
