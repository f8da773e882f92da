// Stands in for the system opener in tests: records how it was started into
// $QUORVANE_RECORDING_OPENER_DIR/call-<pid> and exits. Each field ends with a NUL byte, which
// no argument can hold, so the record is exact for any argument text:
//   session-leader=0|1, fd0=<target>, fd1=..., fd2=..., other-fds=<count>, umask=<octal>, then
//   arg=<text>
// for each argument after the program name. The file appears whole (written, then renamed).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string fd_target(int fd) {
  char target[4096];
  ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  return length < 0 ? std::string("closed") : std::string(target, static_cast<std::size_t>(length));
}

int other_open_fds() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  const int own = dirfd(fds);
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != own) ++count;
  }
  closedir(fds);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("QUORVANE_RECORDING_OPENER_DIR");
  if (dir == nullptr) return 2;
  std::string record;
  auto field = [&record](const std::string& text) { record += text + '\0'; };
  field(std::string("session-leader=") + (getsid(0) == getpid() ? "1" : "0"));
  for (int fd = 0; fd <= 2; ++fd) field("fd" + std::to_string(fd) + "=" + fd_target(fd));
  field("other-fds=" + std::to_string(other_open_fds()));
  const mode_t mask = umask(0);
  umask(mask);
  field("umask=" + std::to_string(mask));
  for (int i = 1; i < argc; ++i) field(std::string("arg=") + argv[i]);

  const std::string path = std::string(dir) + "/call-" + std::to_string(getpid());
  {
    std::ofstream out(path + ".part", std::ios::binary);
    out << record;
    if (!out) return 3;
  }
  return std::rename((path + ".part").c_str(), path.c_str()) == 0 ? 0 : 4;
}
