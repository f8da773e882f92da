#pragma once

// A small HTTP server on 127.0.0.1 for the engine tests: serves fixed pages, each with its own
// extra response headers.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace bridge::testing {

struct FixturePage {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

class FixtureServer {
 public:
  explicit FixtureServer(std::map<std::string, FixturePage> pages);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string url(const std::string& path) const;

 private:
  void serve();
  void answer(int connection);

  std::map<std::string, FixturePage> m_pages;
  int m_socket = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace bridge::testing
