/*
 * Checks and normalises the map's entries once, when it is made, then looks up each request's host
 * in it. Keys and looked-up hosts go through the same lower-casing, so they compare equal whatever
 * their case. A rewritten URL is a stored base followed by the request's own path and query.
 */
#include "common/http/host_map.hpp"

#include "common/http/curl_url_part.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace kavro::common::http {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool is_loopback_host(const std::string& host) {
  if (host == "[::1]") return true;
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

// The normalised target "http://HOST:PORT", or nothing when `target` is not a loopback base.
std::optional<std::string> loopback_base(std::string_view target) {
  auto url = detail::parse_url(target);
  if (!url) return std::nullopt;
  const auto scheme = detail::url_part(url.get(), CURLUPART_SCHEME);
  const auto host = detail::url_part(url.get(), CURLUPART_HOST);
  const auto port = detail::url_part(url.get(), CURLUPART_PORT);
  const auto path = detail::url_part(url.get(), CURLUPART_PATH);
  if (!scheme || *scheme != "http" || !host || !is_loopback_host(*host) || !port) return std::nullopt;
  if (detail::url_part(url.get(), CURLUPART_USER) || detail::url_part(url.get(), CURLUPART_QUERY) ||
      detail::url_part(url.get(), CURLUPART_FRAGMENT)) {
    return std::nullopt;
  }
  if (path && *path != "/" && !path->empty()) return std::nullopt;
  return "http://" + *host + ":" + *port;
}

}  // namespace

std::expected<HostMap, std::string> HostMap::make(const std::map<std::string, std::string>& entries) {
  HostMap map;
  for (const auto& [key, target] : entries) {
    if (key.empty() || key.find_first_of("/@?# ") != std::string::npos) {
      return std::unexpected("host map: \"" + key + "\" is not a host name or host:port");
    }
    auto base = loopback_base(target);
    if (!base) {
      return std::unexpected("host map: the target of \"" + key + "\" is not http://127.0.0.1:PORT");
    }
    // Keys that differ only in case fall on one entry, and the last one visited wins.
    map.targets_[ascii_lower(key)] = std::move(*base);
  }
  return map;
}

std::expected<std::optional<std::string>, std::string> HostMap::rewrite(std::string_view url_text) const {
  auto url = detail::parse_url(url_text);
  if (!url) return std::unexpected(std::string("URL inválida"));
  // Comes after the parse, so a malformed URL fails even with an empty map.
  if (targets_.empty()) return std::optional<std::string>();
  const auto host = detail::url_part(url.get(), CURLUPART_HOST);
  if (!host) return std::unexpected(std::string("URL inválida"));
  const std::string lower_host = ascii_lower(*host);
  auto found = targets_.end();
  if (const auto port = detail::url_part(url.get(), CURLUPART_PORT)) {
    found = targets_.find(lower_host + ":" + *port);
  }
  if (found == targets_.end()) found = targets_.find(lower_host);
  if (found == targets_.end()) return std::optional<std::string>();
  std::string rewritten = found->second;
  rewritten += detail::url_part(url.get(), CURLUPART_PATH).value_or("/");
  if (const auto query = detail::url_part(url.get(), CURLUPART_QUERY)) {
    rewritten += '?';
    rewritten += *query;
  }
  return std::optional<std::string>(std::move(rewritten));
}

}  // namespace kavro::common::http
