#include "common/url/web_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <unicode/uidna.h>

namespace kavro::common::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::string_view default_port;
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}, {"file", ""},
}};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Appends `text`, escaping C0 controls, bytes above "~" and the bytes of `extra`.
void percent_encode(std::string_view text, std::string_view extra, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || extra.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

constexpr std::string_view kPathEscapes = " \"#<>?`{}";
constexpr std::string_view kUserinfoEscapes = " \"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kSpecialQueryEscapes = " \"#<>'";

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// One IPv4 part: decimal, "0x" hexadecimal or leading-zero octal. Nothing when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = base == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return 0x100000000ull;  // too large, refused by the caller
  }
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// A host whose last label is a number is an IPv4 address: "" when it is not, nothing when it is
// a malformed one, else its dotted form.
std::optional<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  const std::string_view last = parts.back();
  const bool numeric_last = !last.empty() && (std::all_of(last.begin(), last.end(), is_digit) ||
                                              (last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x' &&
                                               std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_value(c) >= 0; })));
  if (!numeric_last) return std::string();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t rest = 5 - numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * rest))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// An IPv6 address in its serialised form: lower-case hexadecimal pieces without leading zeros,
// the first longest run of two or more zero pieces written "::".
std::optional<std::string> ipv6_host(const std::string& address) {
  in6_addr parsed{};
  if (address.find('%') != std::string::npos || ::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) {
    return std::nullopt;
  }
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{parsed.s6_addr[2 * i]} << 8) | parsed.s6_addr[2 * i + 1];
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char piece[8];
    std::snprintf(piece, sizeof piece, "%x", pieces[i]);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && domain.find("xn--") == std::string::npos) return lower_ascii(domain);
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // Label-length and hyphen rules are not part of the web's host check.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                     UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return ipv6_host(std::string(input.substr(1, input.size() - 2)));
  }
  if (!special) {
    std::string out;
    percent_encode(input, "", out);
    return out;
  }
  const std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  constexpr std::string_view kForbidden = std::string_view("\0\t\n\r #%/:<>?@[\\]^|", 19);
  for (char c : *ascii) {
    if (kForbidden.find(c) != std::string_view::npos || static_cast<unsigned char>(c) <= 0x20 ||
        static_cast<unsigned char>(c) == 0x7F) {
      return std::nullopt;
    }
  }
  auto ipv4 = ipv4_host(*ascii);
  if (!ipv4) return std::nullopt;
  return ipv4->empty() ? *ascii : *ipv4;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lower_ascii(segment) == "%2e"; }
bool is_double_dot(std::string_view segment) {
  const std::string s = lower_ascii(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

constexpr std::string_view kFragmentEscapes = " \"<>`";

std::optional<std::string> serialise(std::string_view text, bool keep_fragment) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                  input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;
  const std::string scheme = lower_ascii(std::string_view(input).substr(0, colon));
  std::string_view rest = std::string_view(input).substr(colon + 1);
  std::optional<std::string_view> fragment;
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    if (keep_fragment) fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  auto with_fragment = [&](std::string out) {
    if (fragment) {
      out += '#';
      percent_encode(*fragment, kFragmentEscapes, out);
    }
    return out;
  };

  const SpecialScheme* special = nullptr;
  for (const auto& candidate : kSpecialSchemes) {
    if (candidate.name == scheme) special = &candidate;
  }
  if (!special) {
    // Other schemes are compared as written, scheme in lower case.
    return with_fragment(scheme + ":" + std::string(rest));
  }

  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::size_t authority_end = rest.find_first_of("/\\?");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  std::string out = scheme + "://";
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto split_at = userinfo.find(':');
    std::string user;
    std::string password;
    percent_encode(userinfo.substr(0, split_at), kUserinfoEscapes, user);
    if (split_at != std::string_view::npos) percent_encode(userinfo.substr(split_at + 1), kUserinfoEscapes, password);
    if (!user.empty() || !password.empty()) {
      out += user;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
  }
  std::string_view host_text = authority;
  std::string_view port;
  const std::size_t bracket = authority.rfind(']');
  if (const auto port_colon = authority.rfind(':');
      port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host_text = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host_text.empty()) {
    if (special->name != "file") return std::nullopt;
  } else {
    auto host = parse_host(host_text, true);
    if (!host) return std::nullopt;
    if (!(special->name == "file" && *host == "localhost")) out += *host;
  }
  if (!port.empty()) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
    const std::string canonical = std::to_string(number);
    if (canonical != special->default_port) out += ":" + canonical;
  }

  const std::size_t query_start = rest.find('?');
  const std::string_view path_text = rest.substr(0, query_start);
  std::vector<std::string> segments;
  if (!path_text.empty()) {
    std::string_view remaining = path_text.substr(1);  // after the leading separator
    while (true) {
      const std::size_t end = remaining.find_first_of("/\\");
      const bool last = end == std::string_view::npos;
      const std::string_view segment = remaining.substr(0, last ? remaining.size() : end);
      if (is_double_dot(segment)) {
        if (!segments.empty()) segments.pop_back();
        if (last) segments.emplace_back();
      } else if (is_single_dot(segment)) {
        if (last) segments.emplace_back();
      } else {
        std::string encoded;
        percent_encode(segment, kPathEscapes, encoded);
        segments.push_back(std::move(encoded));
      }
      if (last) break;
      remaining.remove_prefix(end + 1);
    }
  }
  if (segments.empty()) {
    out += '/';
  } else {
    for (const auto& segment : segments) out += "/" + segment;
  }
  if (query_start != std::string_view::npos) {
    out += '?';
    percent_encode(rest.substr(query_start + 1), kSpecialQueryEscapes, out);
  }
  return with_fragment(std::move(out));
}

}  // namespace

std::optional<std::string> web_address_without_fragment(std::string_view text) { return serialise(text, false); }

std::optional<std::string> web_address_serialised(std::string_view text) { return serialise(text, true); }

}  // namespace kavro::common::url
