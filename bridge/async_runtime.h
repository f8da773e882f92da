#pragma once

// The worker threads on which commands that their module marks as tasks run.

#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class thread_pool;
}

namespace bridge {

class AsyncRuntime {
 public:
  explicit AsyncRuntime(std::size_t threads = 4);
  ~AsyncRuntime();  // waits for the tasks already spawned
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Thread-safe. Runs `task` on a worker thread.
  void spawn(std::function<void()> task);
  // Waits until every spawned task has run; spawning afterwards does nothing.
  void join();

 private:
  std::unique_ptr<asio::thread_pool> m_pool;
};

}  // namespace bridge
