#include "base/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace base {

namespace {

constexpr mode_t kPrivateMask = 077;
// -1 while the mask has not been changed.
std::atomic<int> g_start_mask{-1};

std::string system_error(const std::string& what, int error_number) {
  return what + ": " + std::strerror(error_number);
}

// mkdir -p with 0700 for every folder it creates.
Result<void, std::string> create_with_parents(const std::string& path) {
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? path : path.substr(0, at);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return Unexpected{system_error("cannot create the folder " + part, errno)};
    if (at == std::string::npos) return {};
  }
}

}  // namespace

void make_created_files_private() {
  const mode_t before = umask(kPrivateMask);
  int expected = -1;
  g_start_mask.compare_exchange_strong(expected, static_cast<int>(before));
  // A second call found the private mask itself: what the process started with stays kept.
  umask(before | kPrivateMask);
}

std::optional<mode_t> creation_mask_for_children() {
  const int mask = g_start_mask.load();
  if (mask < 0) return std::nullopt;
  return static_cast<mode_t>(mask);
}

Result<void, std::string> make_private_folder(const std::string& path) {
  if (path.empty() || path.front() != '/')
    return Unexpected{"the folder " + path + " is not an absolute path"};
  QUORVANE_TRY(create_with_parents(path));
  // Opened without following a link, so that the permissions changed are the folder's own.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Unexpected{system_error("cannot open the folder " + path, errno)};
  struct stat info {};
  std::optional<std::string> failure;
  if (fstat(fd, &info) != 0)
    failure = system_error("cannot read the folder " + path, errno);
  else if (info.st_uid != geteuid())
    failure = "the folder " + path + " belongs to another user";
  else if ((info.st_mode & 077) != 0 && fchmod(fd, info.st_mode & 0700) != 0)
    failure = system_error("cannot make the folder " + path + " private", errno);
  close(fd);
  if (failure) return Unexpected{std::move(*failure)};
  return {};
}

}  // namespace base
