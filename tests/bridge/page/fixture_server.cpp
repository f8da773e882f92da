/*
 * Answers HTTP requests on loopback from a fixed table of pages, one connection at a time, on a
 * background thread. The constructor has the socket listening and the port recorded before it
 * starts that thread, so a test can ask for a url as soon as construction returns. The thread
 * loops in serve, passes each accepted connection to answer and closes it afterwards, until the
 * destructor raises the stop flag and joins.
 */
#include "tests/bridge/page/fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace bridge::testing {

FixtureServer::FixtureServer(std::map<std::string, FixturePage> pages) : m_pages(std::move(pages)) {
  m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (m_socket < 0) throw std::runtime_error("socket");
  int yes = 1;
  ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname reads it back below.
  address.sin_port = 0;
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_socket, 16) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t length = sizeof address;
  ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

FixtureServer::~FixtureServer() {
  m_stop = true;
  m_thread.join();
  ::close(m_socket);
}

std::string FixtureServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void FixtureServer::serve() {
  while (!m_stop) {
    pollfd fd{m_socket, POLLIN, 0};
    // The 100 ms timeout bounds how long an idle thread takes to see m_stop, and so how long the
    // destructor waits.
    if (::poll(&fd, 1, 100) <= 0) continue;
    int connection = ::accept(m_socket, nullptr, nullptr);
    if (connection < 0) continue;
    answer(connection);
    ::close(connection);
  }
}

void FixtureServer::answer(int connection) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd fd{connection, POLLIN, 0};
    if (::poll(&fd, 1, 2000) <= 0) return;
    ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  auto first_space = request.find(' ');
  auto second_space = request.find(' ', first_space + 1);
  // For "GET /a HTTP/1.1" the spaces sit at 3 and 6, so this takes 2 characters from position 4.
  // Without a second space it takes the rest.
  std::string path = first_space == std::string::npos
                         ? "/"
                         : request.substr(first_space + 1, second_space - first_space - 1);
  if (auto query = path.find_first_of("?#"); query != std::string::npos) path.resize(query);

  std::string response;
  auto page = m_pages.find(path);
  if (page == m_pages.end()) {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else {
    response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n";
    for (const auto& [name, value] : page->second.headers) response += name + ": " + value + "\r\n";
    response +=
        "Content-Length: " + std::to_string(page->second.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += page->second.body;
  }
  std::size_t sent = 0;
  while (sent < response.size()) {
    // send may take part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into an
    // error instead of a SIGPIPE.
    ssize_t n = ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace bridge::testing
