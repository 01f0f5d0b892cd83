#pragma once
// The floor of the stream benchmarks: an HTTP request sent over a plain loopback socket and the
// whole answer read as raw bytes, nothing parsed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavro::bench {

// The bytes received for `request` from the loopback `port` until the peer closes, read into
// `buffer`; nothing when the connection or the request failed.
inline std::optional<std::size_t> raw_socket_read(int port, std::string_view request, std::vector<char>& buffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return std::nullopt;
  }
  std::size_t received = 0;
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) received += static_cast<std::size_t>(n);
  ::close(fd);
  return received;
}

}  // namespace kavro::bench
