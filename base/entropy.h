#pragma once

// Bytes from the system's entropy source.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace base {

// Fills all of `out` from getrandom(2), blocking until the pool is initialised. Fails with the
// system's error text; on failure `out` holds no usable bytes.
Result<void, std::string> fill_random(std::span<std::uint8_t> out);

namespace detail {
// Shaped like getrandom(2): returns the bytes written or -1 with errno set.
using RandomSource = ssize_t (*)(void* buffer, std::size_t length, unsigned int flags);
// fill_random() with the source replaceable, so short reads and interruptions can be tested.
Result<void, std::string> fill_random_from(std::span<std::uint8_t> out, RandomSource source);
}  // namespace detail

}  // namespace base
