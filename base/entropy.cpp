#include "base/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace base {

namespace detail {

Result<void, std::string> fill_random_from(std::span<std::uint8_t> out, RandomSource source) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Requests above 256 bytes may return short or be interrupted; keep asking for the rest.
    ssize_t got = source(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::Unexpected{std::string("getrandom failed: ") + std::strerror(errno)};
    }
    // Never happens with the real call; without this check a broken source would spin.
    if (got == 0) return base::Unexpected{std::string("getrandom returned no bytes")};
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace detail

Result<void, std::string> fill_random(std::span<std::uint8_t> out) {
  return detail::fill_random_from(out, &::getrandom);
}

}  // namespace base
