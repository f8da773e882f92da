#include "services/opener/launch_gate.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace services::opener {

LaunchGate::Ticket::~Ticket() {
  if (m_gate) m_gate->finish();
}

LaunchGate::LaunchGate(Clock clock, std::size_t at_once, std::size_t per_second,
                       std::chrono::milliseconds held_at_most)
    : m_clock(std::move(clock)),
      m_at_once(at_once),
      m_per_second(per_second),
      m_held_at_most(held_at_most) {
  m_starts.reserve(per_second);
}

LaunchGate::~LaunchGate() {
  {
    std::lock_guard lock(m_held_mutex);
    m_closing = true;
  }
  if (m_watcher.joinable()) {
    const char wake = 0;
    (void)!write(m_wake[1], &wake, 1);
    m_watcher.join();
  }
  for (int fd : m_wake)
    if (fd >= 0) close(fd);
  m_held.clear();  // the tickets end here, while the gate's counters still exist
}

std::optional<LaunchGate::Ticket> LaunchGate::try_start() {
  const auto now = m_clock();
  std::lock_guard lock(m_mutex);
  if (m_under_way >= m_at_once) return std::nullopt;
  if (m_starts.size() < m_per_second) {
    m_starts.push_back(now);
  } else {
    // The window slides: a launch is admitted once the oldest of the last few is a second old.
    if (m_starts.empty() || now - m_starts[m_oldest] < std::chrono::seconds(1)) return std::nullopt;
    m_starts[m_oldest] = now;
    m_oldest = (m_oldest + 1) % m_starts.size();
  }
  ++m_under_way;
  return Ticket(this);
}

void LaunchGate::hold_until_ended(Ticket ticket, ProgramEnd end) {
  if (end.state() == ProgramEnd::State::Ended) return;  // the ticket ends here
  std::lock_guard lock(m_held_mutex);
  if (m_closing) return;
  if (!m_watcher.joinable()) {
    // Without a way to wake the thread the launch still ends: at once, as a failure to
    // watch it must not take a place for good.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_watcher = std::thread([this] { watch(); });
  }
  m_held.push_back(
      Held{std::move(ticket), std::move(end), std::chrono::steady_clock::now() + m_held_at_most});
  const char wake = 0;
  (void)!write(m_wake[1], &wake, 1);
}

void LaunchGate::watch() {
  std::vector<pollfd> watched;
  for (;;) {
    int timeout_ms = -1;
    {
      std::lock_guard lock(m_held_mutex);
      if (m_closing) return;
      const auto now = std::chrono::steady_clock::now();
      // What has ended or had its time goes; its ticket ends with it.
      std::vector<Held> gone;
      auto done = [&](Held& held) {
        if (held.until <= now) return true;
        if (held.end.fd() < 0) return false;
        pollfd probe{held.end.fd(), POLLIN, 0};
        return poll(&probe, 1, 0) > 0;
      };
      std::vector<Held> kept;
      for (Held& held : m_held) (done(held) ? gone : kept).push_back(std::move(held));
      m_held.swap(kept);
      watched.assign(1, pollfd{m_wake[0], POLLIN, 0});
      for (const Held& held : m_held) {
        if (held.end.fd() >= 0) watched.push_back(pollfd{held.end.fd(), POLLIN, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(held.until - now).count();
        timeout_ms =
            timeout_ms < 0 ? static_cast<int>(left) : std::min(timeout_ms, static_cast<int>(left));
      }
    }
    // The descriptors stay open meanwhile: only this thread closes them, by letting entries go.
    if (poll(watched.data(), watched.size(), timeout_ms) > 0 && (watched[0].revents & POLLIN)) {
      char drained[64];
      while (read(m_wake[0], drained, sizeof drained) > 0) {
      }
    }
  }
}

void LaunchGate::finish() {
  std::lock_guard lock(m_mutex);
  --m_under_way;
}

}  // namespace services::opener
