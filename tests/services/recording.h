#pragma once

// Reads what tests/services/recording_opener.cpp recorded: one Record per start.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace services::testing {

struct Record {
  bool session_leader = false;
  std::string fd0, fd1, fd2;
  int other_fds = -1;
  int umask = -1;  // the file mode creation mask it ran with
  std::vector<std::string> arguments;
};

// A fresh folder for the recorder, named in QUORVANE_RECORDING_OPENER_DIR (which the
// launched programs inherit); removed again at the end.
class RecordingFolder {
 public:
  RecordingFolder();
  ~RecordingFolder();
  const std::filesystem::path& path() const { return m_path; }
  // Waits up to `timeout` until `count` records are there; returns them, in no given order.
  std::vector<Record> wait_for(std::size_t count,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::vector<Record> records() const;

 private:
  std::filesystem::path m_path;
};

}  // namespace services::testing
