#include "services/opener/launch_gate.h"

#include <utility>

namespace services::opener {

LaunchGate::Ticket::~Ticket() {
  if (m_gate) m_gate->finish();
}

LaunchGate::LaunchGate(Clock clock, std::size_t at_once, std::size_t per_second)
    : m_clock(std::move(clock)), m_at_once(at_once), m_per_second(per_second) {
  m_starts.reserve(per_second);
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

void LaunchGate::finish() {
  std::lock_guard lock(m_mutex);
  --m_under_way;
}

}  // namespace services::opener
