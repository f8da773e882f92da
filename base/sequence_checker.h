#pragma once

// Checks that an object's thread-bound methods are called on the one thread that owns it.
//
//   class Window {
//     void show() { QUORVANE_DCHECK_CALLED_ON_VALID_SEQUENCE(m_sequence); ... }
//     base::SequenceChecker m_sequence;
//   };
//
// The checker binds to the thread that constructs it (or that calls bind_to_current() after
// detach()). A call from another thread is a programming error, never a case to handle: the
// check prints where it failed and aborts. It is on unless QUORVANE_SEQUENCE_CHECKS is 0;
// plain NDEBUG does not turn it off, since the tested build (RelWithDebInfo) defines NDEBUG
// and is the one that must catch the mistake. Release builds set it to 0 and the checker
// then costs nothing.

#include <cstdio>
#include <cstdlib>
#include <thread>

#ifndef QUORVANE_SEQUENCE_CHECKS
#define QUORVANE_SEQUENCE_CHECKS 1
#endif

namespace base {

// Whether this build checks: tests of the checks themselves skip where they are compiled out.
inline constexpr bool kSequenceChecks = QUORVANE_SEQUENCE_CHECKS != 0;

class SequenceChecker {
 public:
  SequenceChecker() : m_owner(std::this_thread::get_id()) {}

  // Whether the caller is on the owning thread (true when the checker is detached: the next
  // bind decides).
  bool called_on_valid_sequence() const {
    return m_owner == std::thread::id() || m_owner == std::this_thread::get_id();
  }
  // Whether the caller is on the owning thread; false while detached.
  bool is_bound_to_current() const { return m_owner == std::this_thread::get_id(); }

  // For objects built on one thread and handed to another that owns them from then on.
  void detach() { m_owner = std::thread::id(); }
  void bind_to_current() { m_owner = std::this_thread::get_id(); }

 private:
  std::thread::id m_owner;
};

namespace internal {
[[noreturn]] inline void sequence_check_failed(const char* file, int line) {
  std::fprintf(stderr, "%s:%d: called off the thread that owns the object (main thread only)\n", file,
               line);
  std::fflush(stderr);
  std::abort();
}
}  // namespace internal

}  // namespace base

#if QUORVANE_SEQUENCE_CHECKS
#define QUORVANE_DCHECK_CALLED_ON_VALID_SEQUENCE(checker)          \
  do {                                                             \
    if (!(checker).called_on_valid_sequence())                     \
      ::base::internal::sequence_check_failed(__FILE__, __LINE__); \
  } while (false)
#else
#define QUORVANE_DCHECK_CALLED_ON_VALID_SEQUENCE(checker) \
  do {                                                    \
  } while (false)
#endif
