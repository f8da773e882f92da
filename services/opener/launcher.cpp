#include "services/opener/launcher.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/environment.h"
#include "base/os_error.h"
#include "base/private_files.h"

namespace services::opener {

namespace {

// What the final process reports through the status pipe when it cannot run the program.
// Between fork and exec only async-signal-safe calls are allowed: no allocation, no locks.
[[noreturn]] void fail_child(int status_pipe, int error_number) {
  // A short write to a pipe this small is atomic; nothing is left to do if it fails.
  (void)!write(status_pipe, &error_number, sizeof error_number);
  _exit(127);
}

[[noreturn]] void run_final_process(const char* program, char* const* argv, char* const* envp,
                                    std::optional<mode_t> creation_mask, int status_pipe) {
  // The program is the user's, not part of this one: what it saves gets the permissions the
  // user's mask gives, not this program's private ones.
  if (creation_mask) umask(*creation_mask);
  // A session of its own, so that the program belongs neither to our session nor to our
  // process group: a terminal's hang-up or signals to our group do not reach it.
  if (setsid() < 0) fail_child(status_pipe, errno);
  int null_device = open("/dev/null", O_RDWR);
  if (null_device < 0) fail_child(status_pipe, errno);
  for (int fd = 0; fd <= 2; ++fd)
    if (dup2(null_device, fd) < 0) fail_child(status_pipe, errno);
  if (null_device > 2) close(null_device);
  // Nothing else of this process reaches the program: descriptors that were opened without
  // O_CLOEXEC (by a library, say) close at exec, like the status pipe.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long max_fd = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max_fd > 0 ? max_fd : 1024); ++fd)
      if (fd != status_pipe) close(static_cast<int>(fd));
  }
  execve(program, argv, envp);
  fail_child(status_pipe, errno);
}

}  // namespace

ProgramEnd ProgramEnd::of_process(pid_t pid) {
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return ProgramEnd(State::Watched, static_cast<int>(fd));
  }
  return ProgramEnd(errno == ESRCH ? State::Ended : State::Unknown, -1);
}

ProgramEnd& ProgramEnd::operator=(ProgramEnd&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_state = other.m_state;
    m_fd = std::exchange(other.m_fd, -1);
  }
  return *this;
}

ProgramEnd::~ProgramEnd() {
  if (m_fd >= 0) close(m_fd);
}

base::Result<ProgramEnd, std::string> launch_detached(const std::string& program,
                                                      const std::vector<std::string>& arguments) {
  // A NUL would silently cut the argument short.
  for (const std::string& argument : arguments)
    if (argument.find('\0') != std::string::npos)
      return base::Unexpected{
          std::string("an argument holds a NUL character, which no program argument can carry")};
  // Everything the children need is built before fork: after it they may not allocate.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // The environment the program was started with: what this process set for its own
  // libraries (the web engine's rendering, say) is not the launched program's.
  std::vector<std::string> environment = base::environment_for_children();
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const std::optional<mode_t> creation_mask = base::creation_mask_for_children();

  // The final process writes its exec error here; a successful exec closes the pipe with
  // nothing written, which is how the caller learns that the program started.
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return base::Unexpected{base::os_error_text(errno)};
  // The intermediate process writes the final one's id here, for its end to be watched.
  int final_id[2];
  if (pipe2(final_id, O_CLOEXEC) != 0) {
    int error_number = errno;
    close(status[0]);
    close(status[1]);
    return base::Unexpected{base::os_error_text(error_number)};
  }

  const pid_t intermediate = fork();
  if (intermediate < 0) {
    int error_number = errno;
    for (int fd : {status[0], status[1], final_id[0], final_id[1]}) close(fd);
    return base::Unexpected{base::os_error_text(error_number)};
  }
  if (intermediate == 0) {
    close(status[0]);
    close(final_id[0]);
    // The second fork gives the program init for a parent: it outlives us and is never
    // our zombie.
    const pid_t final_process = fork();
    if (final_process < 0) fail_child(status[1], errno);
    if (final_process == 0)
      run_final_process(argv[0], argv.data(), envp.data(), creation_mask, status[1]);
    (void)!write(final_id[1], &final_process, sizeof final_process);
    _exit(0);
  }

  close(status[1]);
  close(final_id[1]);
  // The intermediate process exits at once; reaping it leaves no zombie behind.
  int intermediate_status = 0;
  while (waitpid(intermediate, &intermediate_status, 0) < 0 && errno == EINTR) {
  }
  pid_t final_process = 0;
  ssize_t id_bytes;
  do {
    id_bytes = read(final_id[0], &final_process, sizeof final_process);
  } while (id_bytes < 0 && errno == EINTR);
  close(final_id[0]);
  // Taken at once: a program that is already gone (init reaps it) is simply ended, and for
  // its id to name another process by now the system would have to go through all of them.
  ProgramEnd end = id_bytes == static_cast<ssize_t>(sizeof final_process)
                       ? ProgramEnd::of_process(final_process)
                       : ProgramEnd::ended();

  int child_error = 0;
  ssize_t got;
  do {
    got = read(status[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  close(status[0]);
  if (got == static_cast<ssize_t>(sizeof child_error))
    return base::Unexpected{base::os_error_text(child_error)};
  return end;
}

}  // namespace services::opener
