/*
 * Accepts loopback connections on one background thread, reads each request head and then closes,
 * holds or answers the connection as the mode says. The thread handles one connection at a time,
 * and every wait for input also watches an eventfd, so the destructor can end it at any such
 * point. Counters and received bytes are shared with the test's thread under a mutex. The sockets
 * and the mode are set before the thread starts and the descriptors are closed after it is joined,
 * so they need no lock.
 */
#include "peers/raw_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kavro::peers {
namespace {

// Port 0 lets the kernel pick a free port, which getsockname then reads back. On failure it
// returns -1 and leaves `port` as it was.
int listen_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

struct RawPeer::State {
  Mode mode;
  std::string reply;
  int listener = -1;
  int wake = -1;  // eventfd: written once when the peer ends
  int port = 0;
  std::thread thread;

  // Guards `connections` and `received`.
  mutable std::mutex mutex;
  std::size_t connections = 0;
  std::string received;
  std::vector<int> held;  // connections kept open (never_answer); only the peer's thread touches it

  // Reads until the end of the request head (or the peer ends, or the client closes).
  void read_head(int fd) {
    std::string head;
    char buffer[4096];
    // The whole text so far is searched after each read, so a blank line split between two reads
    // is still found. Body bytes that arrive together with the head are kept too.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) break;
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // The bytes are published once per connection, when reading stops, so received() shows nothing
    // of a head that is still arriving.
    std::lock_guard lock(mutex);
    received += head;
  }

  void run() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) break;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        // The connection is counted before its head is read, so connections() can rise before
        // received() does.
        std::lock_guard lock(mutex);
        ++connections;
      }
      read_head(fd);
      switch (mode) {
        case Mode::close_before_head:
          ::close(fd);
          break;
        case Mode::never_answer:
          held.push_back(fd);
          break;
        case Mode::reply_and_close: {
          std::string_view rest = reply;
          // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
          // makes a client that has already gone an error return here instead of a SIGPIPE that
          // would end the test process.
          while (!rest.empty()) {
            const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
          }
          ::close(fd);
          break;
        }
      }
    }
    for (const int fd : held) ::close(fd);
  }
};

RawPeer::RawPeer(Mode mode, std::string reply) : state_(std::make_unique<State>()) {
  state_->mode = mode;
  state_->reply = std::move(reply);
  state_->listener = listen_loopback(state_->port);
  state_->wake = ::eventfd(0, EFD_CLOEXEC);
  // The thread gets the address of the heap-allocated State, which stays put until the destructor
  // has joined it.
  State* state = state_.get();
  state_->thread = std::thread([state] { state->run(); });
}

// The order matters: the eventfd wakes the thread, the join waits for it to leave run(), and only
// then are the descriptors it polls closed.
RawPeer::~RawPeer() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(state_->wake, &one, sizeof(one));
  if (state_->thread.joinable()) state_->thread.join();
  if (state_->listener >= 0) ::close(state_->listener);
  if (state_->wake >= 0) ::close(state_->wake);
}

int RawPeer::port() const { return state_->port; }

std::string RawPeer::base_url() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

std::size_t RawPeer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

std::string RawPeer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

// Closing the listener frees the port the kernel chose, so a connection to it is refused while
// nothing else binds it. The result is 0 if no listener could be set up.
int unused_loopback_port() {
  int port = 0;
  const int fd = listen_loopback(port);
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace kavro::peers
