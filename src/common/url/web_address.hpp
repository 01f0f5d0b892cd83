#pragma once
// Web addresses compared as pages: parsed and serialised by the web's URL rules (scheme and host
// in lower case, international host names in their ASCII form, default ports dropped, dot
// segments resolved, the characters that must be escaped escaped), with the fragment dropped.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::common::url {

// What the host of a parsed address is.
enum class HostKind {
  Empty,   // no host (a file address, or a scheme without an authority)
  Domain,  // a name, in lower case and in its ASCII (IDNA) form
  Ipv4,    // written as an IPv4 address (in any of the forms the web accepts: "0x7f.1" too)
  Ipv6,    // a bracketed IPv6 literal
};

// A parsed address. Special schemes (http, https, ws, wss, ftp, file) are parsed whole; any other
// scheme keeps what follows it as written, in `path`.
struct WebAddress {
  std::string scheme;    // lower case
  bool special = true;
  std::string username;  // escaped as serialised
  std::string password;
  std::string host;      // serialised form (IPv4 dotted, IPv6 in brackets)
  HostKind host_kind = HostKind::Empty;
  std::optional<std::uint16_t> port;   // absent when none or the scheme's default
  std::string path;                    // "/" at least for special schemes
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string serialise(bool with_fragment = true) const;
};

// Parses `text` as an absolute address, or as a reference relative to `base` when one is given
// (absolute-path, scheme-relative, query-only, fragment-only and path-relative references, with
// "." and ".." segments resolved). Nothing when it does not parse.
std::optional<WebAddress> parse_web_address(std::string_view text, const WebAddress* base = nullptr);

// The serialised form of `text` parsed as an absolute URL, without its fragment; nothing when
// it does not parse.
std::optional<std::string> web_address_without_fragment(std::string_view text);

// The same with the fragment kept (escaped as the URL rules escape it): the address as a browser
// would be handed it.
std::optional<std::string> web_address_serialised(std::string_view text);

}  // namespace kavro::common::url
