/*
 * Gives a test a temporary folder that launched programs write into, and turns the files found
 * there back into records. The constructor publishes the folder's path in the environment, so it
 * must run before the program under test starts; the destructor withdraws it. `wait_for` polls
 * `records`, which reads and parses the folder anew each time.
 */
#include "tests/services/recording.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace services::testing {

namespace {

// Splits at NUL bytes and strips only the leading key, so "arg=a=b" gives the argument "a=b". Text
// after the last NUL is dropped, unknown fields are skipped and absent ones keep their defaults.
Record parse(const std::string& text) {
  Record record;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) break;
    std::string field = text.substr(at, end - at);
    at = end + 1;
    auto value = [&](std::string_view key) { return field.substr(key.size()); };
    if (field.rfind("session-leader=", 0) == 0)
      record.session_leader = value("session-leader=") == "1";
    else if (field.rfind("fd0=", 0) == 0)
      record.fd0 = value("fd0=");
    else if (field.rfind("fd1=", 0) == 0)
      record.fd1 = value("fd1=");
    else if (field.rfind("fd2=", 0) == 0)
      record.fd2 = value("fd2=");
    else if (field.rfind("other-fds=", 0) == 0)
      record.other_fds = std::stoi(value("other-fds="));
    else if (field.rfind("umask=", 0) == 0)
      record.umask = std::stoi(value("umask="));
    else if (field.rfind("arg=", 0) == 0)
      record.arguments.push_back(value("arg="));
  }
  return record;
}

}  // namespace

RecordingFolder::RecordingFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-opener-XXXXXX").string();
  // `mkdtemp` replaces the X's in place, so it needs a writable buffer.
  m_path = mkdtemp(pattern.data());
  setenv("QUORVANE_RECORDING_OPENER_DIR", m_path.c_str(), 1);
}

RecordingFolder::~RecordingFolder() {
  unsetenv("QUORVANE_RECORDING_OPENER_DIR");
  // With an error code `remove_all` reports failure instead of throwing, which in a destructor
  // would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::vector<Record> RecordingFolder::records() const {
  std::vector<Record> found;
  for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
    // Still being written; the recorder renames it once whole.
    if (entry.path().extension() == ".part") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    found.push_back(parse(text.str()));
  }
  return found;
}

std::vector<Record> RecordingFolder::wait_for(std::size_t count,
                                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = records();
    // The folder is read before the clock is checked, so even a zero timeout looks once. On
    // timeout the result holds fewer than `count` records.
    if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace services::testing
