#pragma once

// How many programs the opener may start. A page can call open_url in a loop, and each call
// that passes the policy would start a process (a browser, often): without a bound a page
// starts hundreds with no user action. The gate admits a few launches at once and a few in
// any one second; a call past either bound fails at once with kLaunchBusyError instead of
// waiting, so nothing piles up behind it. A launch is under way until its opener has ended,
// or for kLaunchHeldAtMost: an opener that stays (one that runs the browser it started)
// must not take its place for good.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "services/opener/launcher.h"

namespace services::opener {

inline constexpr std::size_t kMaxLaunchesAtOnce = 4;
inline constexpr std::size_t kMaxLaunchesPerSecond = 5;
inline constexpr std::chrono::seconds kLaunchHeldAtMost{10};
inline constexpr const char* kLaunchBusyError =
    "too many urls opened: at most 5 a second and 4 at once; try again later";

class LaunchGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Holds one of the launches under way; the launch ends when it goes.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class LaunchGate;
    explicit Ticket(LaunchGate* gate) : m_gate(gate) {}
    LaunchGate* m_gate;
  };

  explicit LaunchGate(Clock clock = std::chrono::steady_clock::now,
                      std::size_t at_once = kMaxLaunchesAtOnce,
                      std::size_t per_second = kMaxLaunchesPerSecond,
                      std::chrono::milliseconds held_at_most = kLaunchHeldAtMost);
  LaunchGate(const LaunchGate&) = delete;
  LaunchGate& operator=(const LaunchGate&) = delete;
  ~LaunchGate();

  // A ticket when a launch may start now; none when as many are under way as allowed, or as
  // many started within the last second. Thread-safe: open_url runs on worker threads.
  std::optional<Ticket> try_start();

  // Keeps `ticket` until the program behind `end` has ended, or for the bound at most, and
  // returns at once. Thread-safe.
  void hold_until_ended(Ticket ticket, ProgramEnd end);

 private:
  struct Held {
    Ticket ticket;
    ProgramEnd end;
    std::chrono::steady_clock::time_point until;
  };

  void finish();
  void watch();

  Clock m_clock;
  const std::size_t m_at_once;
  const std::size_t m_per_second;
  std::mutex m_mutex;
  std::size_t m_under_way = 0;
  // The start times of the last `per_second` launches, oldest at m_oldest once full.
  std::vector<std::chrono::steady_clock::time_point> m_starts;
  std::size_t m_oldest = 0;

  // The launches kept by hold_until_ended, and the thread that lets each go at its end. The
  // wake pipe tells the thread of a new one, or that the gate goes.
  const std::chrono::milliseconds m_held_at_most;
  std::mutex m_held_mutex;
  std::vector<Held> m_held;
  bool m_closing = false;
  int m_wake[2] = {-1, -1};
  std::thread m_watcher;
};

}  // namespace services::opener
