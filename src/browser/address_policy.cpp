/*
 * Turns a line of entered text into an HTTPS address and decides which addresses are allowed.
 * browser_address_resolve chooses between an address as given, a bare domain and a search, and
 * passes the result through browser_url_validate in all three cases. The validator parses the
 * text, checks scheme, credentials, port and length, then refuses hosts that are local by name or
 * by number. It judges the host as written and looks up no names.
 */
#include "browser/address_policy.hpp"

#include "browser/browser_texts.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace kavro::browser {
namespace {

using common::url::HostKind;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// application/x-www-form-urlencoded: a space is "+", everything but letters, digits and "*-._"
// is escaped byte by byte.
std::string form_encode(std::string_view text) {
  // UTF-8 text is escaped one byte at a time: "a b&é" gives "a+b%26%C3%A9".
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// The fourth part takes all that is left, so in "1.2.3.4.5" it is "4.5", where from_chars stops at
// the dot and the host is refused. "1.2.3" fails for want of a third dot.
std::optional<std::array<std::uint8_t, 4>> ipv4_octets(std::string_view host) {
  std::array<std::uint8_t, 4> octets{};
  for (std::size_t i = 0; i < octets.size(); ++i) {
    const std::size_t dot = host.find('.');
    const std::string_view part = i + 1 < octets.size() ? host.substr(0, dot) : host;
    if (i + 1 < octets.size() && dot == std::string_view::npos) return std::nullopt;
    unsigned value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size() || part.empty() || value > 255) return std::nullopt;
    octets[i] = static_cast<std::uint8_t>(value);
    if (i + 1 < octets.size()) host.remove_prefix(dot + 1);
  }
  return octets;
}

bool is_local_ipv4(const std::array<std::uint8_t, 4>& a) {
  const bool all_zero = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
  const bool all_ones = a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255;
  return a[0] == 10 || a[0] == 127 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168) ||
         (a[0] == 169 && a[1] == 254) || (a[0] >= 224 && a[0] <= 239) || all_zero || all_ones;
}

// A host with no dot at all, such as "intranet", counts as local too.
bool is_local_name(std::string_view host) {
  return host == "localhost" || ends_with(host, ".localhost") || ends_with(host, ".local") ||
         ends_with(host, ".internal") || host.find('.') == std::string_view::npos;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::expected<common::url::WebAddress, std::string> browser_url_validate(std::string_view text) {
  auto address = common::url::parse_web_address(text);
  if (!address) return common::fail(kInvalidAddress);
  // Port 443 written out passes, as does no port. Text over the length limit gets the same code as
  // a wrong scheme.
  if (address->scheme != "https" || !address->username.empty() || !address->password.empty() ||
      (address->port && *address->port != 443) || text.size() > kMaxAddressBytes) {
    return common::fail(kHttpsOnly);
  }
  if (address->host.empty()) return common::fail(kDomainRequired);
  // The lowered copy serves the checks only; the returned address keeps the host as parsed.
  std::string host = ascii_lower(address->host);
  if (is_local_name(host)) return common::fail(kLocalName);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Refuses public IPv6 hosts as well as local ones.
  if (address->host_kind == HostKind::Ipv6) return common::fail(kLocalIp);
  if (address->host_kind == HostKind::Ipv4) {
    // A host the parser calls IPv4 but that does not read as four decimal octets is refused, not
    // let through.
    auto octets = ipv4_octets(host);
    if (!octets || is_local_ipv4(*octets)) return common::fail(kLocalIp);
  }
  return std::move(*address);
}

bool browser_url_allowed(std::string_view address) { return browser_url_validate(address).has_value(); }

std::expected<std::string, std::string> browser_address_resolve(std::string_view text) {
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  if (trimmed.empty()) return common::fail(kEmptyAddress);
  std::string address;
  // Text that already has the form of an address is kept as it is, so an http or javascript
  // address is refused by the validator instead of becoming a search.
  if (trimmed.find("://") != std::string_view::npos || starts_with(trimmed, "about:") ||
      starts_with(trimmed, "javascript:")) {
    address = std::string(trimmed);
  } else if (common::split_at_white_space(trimmed).size() == 1 &&
             trimmed.substr(0, trimmed.find('/')).find('.') != std::string_view::npos) {
    // One word with a dot before its first slash: "example.org/a" becomes an address, while
    // "notes/v1.2" is searched.
    address = "https://" + std::string(trimmed);
  } else {
    // An escaped byte takes three characters, and the validator's length limit applies to the
    // finished address, so a long search can be refused.
    address = std::string(kSearchPage) + "?q=" + form_encode(trimmed);
  }
  auto valid = KAVRO_TRY(browser_url_validate(address));
  return valid.serialise();
}

}  // namespace kavro::browser
