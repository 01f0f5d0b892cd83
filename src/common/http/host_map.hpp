#pragma once
// The host map: a test seam of the HTTP client. A request for a mapped host goes to a loopback
// base (`http://127.0.0.1:PORT`) instead, with the same path and query. Only test builds make
// one (the test-seams library and the tests); the product never builds a map, and no variable
// or switch of the product can make one. A client given no map sends every request where its
// URL says.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common::http {

class HostMap {
 public:
  // Keys are host names, or "host:port" where the port is part of the address (compared
  // without regard to ASCII case). Each target must be `http://` + a loopback address
  // (127.0.0.0/8 or [::1]) + an explicit port, with nothing after it but an optional "/".
  // Fails with a sentence naming the first entry that does not fit.
  static std::expected<HostMap, std::string> make(const std::map<std::string, std::string>& entries);

  bool empty() const { return targets_.empty(); }

  // The URL a request for `url` is sent to: the target's scheme, host and port with `url`'s
  // path and query, when `url`'s "host:port" (if it names a port) or host is mapped; nothing
  // when it is not mapped. Fails when `url` cannot be parsed.
  std::expected<std::optional<std::string>, std::string> rewrite(std::string_view url) const;

 private:
  std::map<std::string, std::string> targets_;  // lower-case key → "http://127.0.0.1:PORT"
};

}  // namespace kavro::common::http
