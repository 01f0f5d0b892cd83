#pragma once
// A raw TCP peer on 127.0.0.1 for connections that an HTTP server cannot script: one that
// closes after reading the request, before any answer; one that reads the request and never
// answers; one that writes fixed bytes (a malformed or truncated answer) and closes.
#include <cstddef>
#include <memory>
#include <string>

namespace kavro::peers {

class RawPeer {
 public:
  enum class Mode {
    close_before_head,  // read the request head, then close the connection
    never_answer,       // read the request head, then hold the connection open until the peer ends
    reply_and_close,    // read the request head, write `reply` as it is, then close
  };

  explicit RawPeer(Mode mode, std::string reply = {});
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  int port() const;
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  std::size_t connections() const;  // accepted so far
  std::string received() const;     // the bytes read from every connection, in order

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port on which nothing listens (bound once, then released).
int unused_loopback_port();

}  // namespace kavro::peers
