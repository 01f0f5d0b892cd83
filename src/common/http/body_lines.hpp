#pragma once
// The lines of a streamed body read piece by piece. Each complete line (its line feed included)
// is handed over where it stands in its piece; only a line begun in an earlier piece is copied,
// joined to its start, so a long answer's bytes are not copied once more on their way to the
// reader.
#include <string>
#include <string_view>

namespace kavro::common::http {

class BodyLines {
 public:
  // Hands `on_line` (taking a std::string_view, returning whether to go on) every complete line
  // of the bytes received so far, in order, up to the one for which it returns false. The bytes
  // after that line, and a last line without its line feed, wait for the next piece; lines left
  // waiting after a stop come first then, as they were received.
  template <typename OnLine>
  void add(std::string_view piece, OnLine&& on_line) {
    if (waiting_.find('\n') != std::string::npos) {
      std::string held = std::move(waiting_);
      waiting_.clear();
      held.append(piece);
      take(held, on_line);
      return;
    }
    take(piece, on_line);
  }

  // The bytes waiting for the next piece.
  const std::string& waiting() const { return waiting_; }

 private:
  template <typename OnLine>
  void take(std::string_view bytes, OnLine& on_line) {
    std::size_t start = 0;
    for (std::size_t feed; (feed = bytes.find('\n', start)) != std::string_view::npos;) {
      std::string_view line = bytes.substr(start, feed + 1 - start);
      if (!waiting_.empty()) {
        waiting_.append(line);
        line = waiting_;
      }
      start = feed + 1;
      const bool go_on = on_line(line);
      waiting_.clear();
      if (!go_on) break;
    }
    waiting_.append(bytes.substr(start));
  }

  std::string waiting_;
};

}  // namespace kavro::common::http
