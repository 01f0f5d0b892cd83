/*
 * Runs an HTTP CONNECT proxy on loopback that leads chosen host names to local ports.
 * start_panel_tunnel() turns the host map into port numbers, opens the listener and returns its
 * address, while a detached thread accepts clients and gives each a thread of its own. There
 * serve() reads the request head, picks the port and answers with a status, and after a 200 pump()
 * relays the bytes unchanged until one side ends.
 */
#include "test_seams/panel_tunnel.hpp"

#include "common/unique_fd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace kavro::test_seams {
namespace {

// Checked before each read, so the data can pass it by one buffer less a byte: 8191 + 2048 = 10239
// bytes at most.
constexpr std::size_t kMaxHead = 8192;

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
// a false result instead of a SIGPIPE that could end the process.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The request head up to its blank line, and whatever came after it.
std::optional<std::pair<std::string, std::string>> read_head(int fd) {
  std::string data;
  std::array<char, 2048> buffer{};
  while (data.size() < kMaxHead) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer.data(), static_cast<std::size_t>(got));
    if (auto end = data.find("\r\n\r\n"); end != std::string::npos) {
      return std::make_pair(data.substr(0, end), data.substr(end + 4));
    }
  }
  return std::nullopt;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side ends.
void pump(int a, int b) {
  std::array<char, 16384> buffer{};
  std::array<pollfd, 2> fds{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
  // No timeout, so an idle tunnel stays open. A hangup or error also sets revents, and the recv
  // below then reports it and ends both directions.
  while (::poll(fds.data(), fds.size(), -1) > 0) {
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
      if (got <= 0 || !send_all(fds[1 - i].fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
        return;
      }
    }
  }
}

void serve(common::UniqueFd client, const std::map<std::string, std::uint16_t>& ports) {
  auto head = read_head(client.get());
  if (!head) return;
  // "CONNECT host:443 HTTP/1.1"
  const std::string& text = head->first;
  const std::string line = text.substr(0, text.find("\r\n"));
  const std::string prefix = "CONNECT ";
  std::optional<std::uint16_t> port;
  if (line.rfind(prefix, 0) == 0) {
    // For "CONNECT a.test:443 HTTP/1.1" the second space is at 18, so 18 - 8 = 10 characters are
    // taken: "a.test:443".
    const std::string target = line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
    const auto colon = target.rfind(':');
    if (colon != std::string::npos && target.substr(colon + 1) == "443") {
      if (auto found = ports.find(lower(target.substr(0, colon))); found != ports.end()) port = found->second;
    }
  }
  if (!port) {
    (void)send_all(client.get(), "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  common::UniqueFd peer(connect_loopback(*port));
  if (!peer) {
    (void)send_all(client.get(), "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  if (!send_all(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n")) return;
  // Bytes that arrived in the same read as the head are already out of the socket, so pump() would
  // never see them; they go first to keep the stream in order.
  if (!head->second.empty() && !send_all(peer.get(), head->second)) return;
  pump(client.get(), peer.get());
}

}  // namespace

std::expected<std::string, std::string> start_panel_tunnel(const std::map<std::string, std::string>& hosts) {
  std::map<std::string, std::uint16_t> ports;
  for (const auto& [host, base] : hosts) {
    const auto colon = base.rfind(':');
    unsigned port = 0;
    if (colon == std::string::npos || std::sscanf(base.c_str() + colon + 1, "%u", &port) != 1 || port == 0 ||
        port > 65535) {
      return std::unexpected(fmt::format("no port in {}", base));
    }
    // Lowercase keys match the lowercased lookup in serve(). Of names differing only in case, the
    // first in map order stays.
    ports.emplace(lower(host), static_cast<std::uint16_t>(port));
  }
  common::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(std::string(std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left 0, so the system picks a free one and getsockname reads it back. Listening
  // starts before the address is returned, so a client can connect at once.
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 64) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(std::string(std::strerror(errno)));
  }
  const unsigned port = ntohs(address.sin_port);
  std::thread([listener = std::move(listener), ports = std::move(ports)] {
    while (true) {
      const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the proxy ends; the panel's pages then fail to load
      }
      std::thread([client, &ports] { serve(common::UniqueFd(client), ports); }).detach();
    }
  }).detach();
  return fmt::format("http://127.0.0.1:{}", port);
}

}  // namespace kavro::test_seams
