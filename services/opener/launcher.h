#pragma once

// Starts a program detached from this process: in a session of its own, with the null device
// on standard input, output and error, and nothing waited for. Each argument reaches the
// program as one argument; no shell reads them.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace services::opener {

// How a started program's end is learnt: a descriptor of the process that polls readable
// once it has exited. It is not this process's child, so nothing here can wait for it
// otherwise.
class ProgramEnd {
 public:
  // Whether the end is known; unknown where the system gives no such descriptor.
  enum class State { Watched, Ended, Unknown };

  static ProgramEnd of_process(pid_t pid);
  static ProgramEnd ended() { return ProgramEnd(State::Ended, -1); }

  ProgramEnd(ProgramEnd&& other) noexcept
      : m_state(other.m_state), m_fd(std::exchange(other.m_fd, -1)) {}
  ProgramEnd& operator=(ProgramEnd&& other) noexcept;
  ProgramEnd(const ProgramEnd&) = delete;
  ProgramEnd& operator=(const ProgramEnd&) = delete;
  ~ProgramEnd();

  State state() const { return m_state; }
  // The descriptor while Watched, -1 otherwise.
  int fd() const { return m_fd; }

 private:
  ProgramEnd(State state, int fd) : m_state(state), m_fd(fd) {}
  State m_state;
  int m_fd;
};

// Succeeds once `program` has been executed (not once it has finished), with the way to learn
// when it has; fails with base::os_error_text when it cannot be started: not there, not
// executable, no processes left.
base::Result<ProgramEnd, std::string> launch_detached(const std::string& program,
                                                      const std::vector<std::string>& arguments);

}  // namespace services::opener
