/*
 * Parses an address, absolute or relative to a base, into scheme, user, host, port, path, query
 * and fragment, and writes it back in one normal spelling. parse_web_address strips the text,
 * looks for a leading scheme and hands over to parse_absolute or parse_relative; for the special
 * schemes the authority goes through parse_authority and parse_host, the path through
 * push_segments and join_path. A refusal travels up as an empty optional or false. The helpers
 * share no mutable state: many pass views into the caller's text, which has to outlive them, while
 * the resulting WebAddress holds strings of its own.
 */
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

// A scheme whose addresses have an authority and a path of segments. The port is text because
// parse_authority compares it with a printed number; the "" of "file" equals no printed number.
struct SpecialScheme {
  std::string_view name;
  std::string_view default_port;
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes = {{
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}, {"file", ""},
}};

// Plain comparisons keep these tests independent of the locale and well defined for negative char
// values, which the <cctype> functions do not accept.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; callers test for the negative
// value before using it.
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
    // The unsigned value is needed for the range tests and the table index, since a plain char may
    // be negative. "é" (bytes C3 A9) becomes "%C3%A9".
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

// None of these sets holds "%", so escapes already in the text pass through unchanged and parsing
// a serialised address does not escape them twice.
constexpr std::string_view kPathEscapes = " \"#<>?`{}";
constexpr std::string_view kUserinfoEscapes = " \"#<>?`{}/:;=@[\\]^|";
constexpr std::string_view kSpecialQueryEscapes = " \"#<>'";

// An incomplete or non-hexadecimal escape stays as written, while "%41" gives 4 * 16 + 1 = 65,
// "A". The result may hold any byte, so parse_host checks for forbidden characters only after
// this.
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
  // An empty part, as in "1..2", makes the whole host malformed in ipv4_host.
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  // Only the prefix was there: a bare "0x" counts as zero. A lone "0" is too short for the octal
  // branch and is read as decimal.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = base == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
    if (digit < 0 || digit >= base) return std::nullopt;
    // Testing after each digit keeps `value` below 2^32 before the next multiplication, so the
    // 64-bit sum cannot overflow however long the part is.
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return 0x100000000ull;  // too large, refused by the caller
  }
  return value;
}

// Gives one piece more than there are separators, empty ones included, so the result is never
// empty and ipv4_host may call back() on it. The pieces are views into `text`.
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
  // One trailing dot is allowed, so "1.2.3.4." is still an IPv4 address; a second one leaves an
  // empty last label and the host is not numeric.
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
  // The address bytes are in network order, so the first of each pair is the high one.
  for (std::size_t i = 0; i < 8; ++i) pieces[i] = (unsigned{parsed.s6_addr[2 * i]} << 8) | parsed.s6_addr[2 * i + 1];
  // Starting at length 1 leaves a single zero piece uncompressed, and the strict comparison below
  // keeps the first of equally long runs. A start of 8 matches no index, meaning no run was found.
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
    // The piece before the run has already written one colon, so only a run at the very start
    // writes both. For "::1" the run covers pieces 0 to 6, `i` jumps to 6, and the loop goes on
    // with piece 7, giving "[::1]".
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
  // Plain ASCII needs only lower-casing. A name holding "xn--" goes through ICU even so, which
  // checks the encoded label.
  if (ascii && domain.find("xn--") == std::string::npos) return lower_ascii(domain);
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  // ICU reports a failed call in `status` but faults of the name itself in `info.errors`, so both
  // are tested below before the output is used.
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
  // Brackets mark an IPv6 address, which is handled before any decoding; a missing closing bracket
  // refuses the host.
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return ipv6_host(std::string(input.substr(1, input.size() - 2)));
  }
  if (!special) {
    std::string out;
    percent_encode(input, "", out);
    return out;
  }
  // The order matters: decoding and the ASCII mapping can both produce characters a host may not
  // hold, so the check comes after them. "a%2Fb" decodes to "a/b" and is refused for its slash.
  const std::string domain = percent_decode(input);
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  // The length is given because the list begins with a NUL, where a constructor that measures the
  // literal would stop.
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
// Escaped dots count as dots, in either letter case, so "%2E%2e" climbs a level just as ".." does.
bool is_double_dot(std::string_view segment) {
  const std::string s = lower_ascii(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

constexpr std::string_view kFragmentEscapes = " \"<>`";

// The match is exact, so `scheme` must already be in lower case, as leading_scheme returns it. The
// pointer refers to the static table and stays valid; null means the scheme is not special.
const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& candidate : kSpecialSchemes) {
    if (candidate.name == scheme) return &candidate;
  }
  return nullptr;
}

// Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
std::string strip_input(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

// The scheme of `input` in lower case when it starts with one ("letters, digits, +, -, ." and ":").
std::optional<std::string> leading_scheme(std::string_view input) {
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  // The first character must be a letter, and the run must end at a colon. Hence
  // "example.com:80/x" is read as scheme "example.com", not as a host and a port.
  std::size_t colon = 1;
  while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                  input[colon] == '-' || input[colon] == '.')) {
    ++colon;
  }
  if (colon >= input.size() || input[colon] != ':') return std::nullopt;
  return lower_ascii(input.substr(0, colon));
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Parses "user:password@host:port" into `address`.
bool parse_authority(std::string_view authority, const SpecialScheme& special, WebAddress& address) {
  address.username.clear();
  address.password.clear();
  // The last "@" ends the user part, so in "a@b@host" the user is "a@b", stored as "a%40b". Inside
  // it the first colon splits, and later colons belong to the password, escaped.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    const auto split_at = userinfo.find(':');
    percent_encode(userinfo.substr(0, split_at), kUserinfoEscapes, address.username);
    if (split_at != std::string_view::npos) {
      percent_encode(userinfo.substr(split_at + 1), kUserinfoEscapes, address.password);
    }
  }
  std::string_view host_text = authority;
  std::string_view port;
  // The colons inside an IPv6 address are no port separator: only one after the closing bracket
  // counts, so "[::1]" has no port and "[::1]:8080" has 8080.
  const std::size_t bracket = authority.rfind(']');
  if (const auto port_colon = authority.rfind(':');
      port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
    host_text = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  address.host.clear();
  address.host_kind = HostKind::Empty;
  if (host_text.empty()) {
    if (special.name != "file") return false;
  } else {
    auto host = parse_host(host_text, true);
    if (!host) return false;
    // For "file", "localhost" means the same as no host, so the host stays empty and its kind
    // Empty.
    if (!(special.name == "file" && *host == "localhost")) {
      address.host = *host;
      if (host->starts_with('[')) {
        // The host is already in its final form here, so a second ipv4_host call only tells the
        // kind and cannot change the text.
        address.host_kind = HostKind::Ipv6;
      } else if (auto ipv4 = ipv4_host(*host); ipv4 && !ipv4->empty()) {
        address.host_kind = HostKind::Ipv4;
      } else {
        address.host_kind = HostKind::Domain;
      }
    }
  }
  address.port.reset();
  // An empty port, as in "host:", counts as none.
  if (!port.empty()) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number > 65535) return false;
    // Comparing the parsed number rather than the text also drops "0443" under https, as it prints
    // as "443". Other ports are kept.
    if (std::to_string(number) != special.default_port) address.port = static_cast<std::uint16_t>(number);
  }
  return true;
}

// Appends the segments of `path_text` (which starts after a separator) to `segments`, resolving
// "." and ".." as it goes.
void push_segments(std::string_view remaining, std::vector<std::string>& segments) {
  while (true) {
    const std::size_t end = remaining.find_first_of("/\\");
    const bool last = end == std::string_view::npos;
    const std::string_view segment = remaining.substr(0, last ? remaining.size() : end);
    if (is_double_dot(segment)) {
      // At the root there is nothing to remove, so extra ".." segments are ignored.
      if (!segments.empty()) segments.pop_back();
      // A final dot segment names a folder, so an empty segment is added to keep the closing
      // slash: "a/b/.." gives "a", "" and joins to "/a/".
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

// The segments of a serialised special path ("/a/b" gives "a", "b").
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  for (auto piece : split(path.substr(1), '/')) segments.emplace_back(piece);
  return segments;
}

// Gives at least "/", so a special address has a path that starts with a slash, which
// path_segments relies on when it drops the first character.
std::string join_path(const std::vector<std::string>& segments) {
  if (segments.empty()) return "/";
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

// Splits what follows the authority (or the whole relative reference) into path, query and
// fragment texts.
struct Tail {
  // An absent part differs from an empty one: "a?" has an empty query, and serialise writes its
  // "?" back. The views point into the text given to split_tail.
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};
Tail split_tail(std::string_view rest) {
  Tail tail;
  // The fragment is cut first, because a "?" after "#" belongs to it: "a#b?c" has fragment "b?c"
  // and no query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    tail.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    tail.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  tail.path = rest;
  return tail;
}

std::optional<std::string> encoded_query(const std::optional<std::string_view>& query) {
  if (!query) return std::nullopt;
  std::string out;
  percent_encode(*query, kSpecialQueryEscapes, out);
  return out;
}

std::optional<std::string> encoded_fragment(const std::optional<std::string_view>& fragment) {
  if (!fragment) return std::nullopt;
  std::string out;
  percent_encode(*fragment, kFragmentEscapes, out);
  return out;
}

std::optional<WebAddress> parse_absolute(const std::string& input, const std::string& scheme) {
  // Lower-casing does not change the length, so the size of `scheme` also measures the spelling in
  // `input`; the 1 is the colon.
  std::string_view rest = std::string_view(input).substr(scheme.size() + 1);
  WebAddress address;
  address.scheme = scheme;
  const SpecialScheme* special = special_scheme(scheme);
  if (!special) {
    // Other schemes keep what follows the scheme as written.
    address.special = false;
    address.host_kind = HostKind::Empty;
    const Tail tail = split_tail(rest);
    // The query stays inside the path. For "mailto:a@b?c#d" the rest has 7 characters, the
    // fragment with its "#" takes 2, and the path is "a@b?c".
    address.path = std::string(rest.substr(0, rest.size() - (tail.fragment ? tail.fragment->size() + 1 : 0)));
    address.fragment = encoded_fragment(tail.fragment);
    return address;
  }
  if (special->name == "file") {
    // "file:///path": the authority is what lies between the first two slashes and the third.
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) rest.remove_prefix(2);
  } else {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  }
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (!parse_authority(authority, *special, address)) return std::nullopt;
  const Tail tail = split_tail(rest);
  std::vector<std::string> segments;
  // The authority ended at a slash, "?" or "#", so a path that is not empty starts with a
  // separator, and dropping one character is right.
  if (!tail.path.empty()) push_segments(tail.path.substr(1), segments);
  address.path = join_path(segments);
  address.query = encoded_query(tail.query);
  address.fragment = encoded_fragment(tail.fragment);
  return address;
}

std::optional<WebAddress> parse_relative(std::string_view input, const WebAddress& base) {
  if (!base.special) return std::nullopt;
  const SpecialScheme* special = special_scheme(base.scheme);
  if (input.size() >= 2 && is_slash(input[0]) && is_slash(input[1])) {
    // Scheme-relative: everything but the scheme comes from the reference.
    return parse_absolute(base.scheme + ":" + std::string(input), base.scheme);
  }
  WebAddress address = base;
  address.fragment.reset();
  const Tail tail = split_tail(input);
  if (!tail.path.empty()) {
    std::vector<std::string> segments;
    if (is_slash(tail.path.front())) {
      push_segments(tail.path.substr(1), segments);
    } else {
      segments = path_segments(base.path);
      // The last segment is the base's page, not a folder, and gives way to the reference. After a
      // closing slash it is empty, so the folder itself stays.
      if (!segments.empty()) segments.pop_back();
      push_segments(tail.path, segments);
    }
    address.path = join_path(segments);
    address.query = encoded_query(tail.query);
  } else if (tail.query) {
    address.query = encoded_query(tail.query);
  }
  address.fragment = encoded_fragment(tail.fragment);
  (void)special;
  return address;
}

}  // namespace

std::string WebAddress::serialise(bool with_fragment) const {
  std::string out = scheme + ":";
  if (special) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      // The colon is written only with a password; a password without a user name gives
      // ":password@".
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (with_fragment && fragment) out += "#" + *fragment;
  return out;
}

std::optional<WebAddress> parse_web_address(std::string_view text, const WebAddress* base) {
  // Local text that the views below point into; it lives until the parsers have copied what they
  // need.
  const std::string input = strip_input(text);
  const auto scheme = leading_scheme(input);
  if (scheme) {
    // "https:page" against an https base is relative, as browsers read it.
    const std::string_view rest = std::string_view(input).substr(scheme->size() + 1);
    // "https:" alone also takes this way and gives the base without its fragment. With a slash
    // after the colon the text is parsed as absolute.
    if (base != nullptr && base->special && *scheme == base->scheme && (rest.empty() || !is_slash(rest.front()))) {
      return parse_relative(rest, *base);
    }
    return parse_absolute(input, *scheme);
  }
  if (base == nullptr) return std::nullopt;
  return parse_relative(input, *base);
}

std::optional<std::string> web_address_without_fragment(std::string_view text) {
  auto address = parse_web_address(text);
  if (!address) return std::nullopt;
  return address->serialise(false);
}

// The same normal form with the fragment kept, escaped by kFragmentEscapes.
std::optional<std::string> web_address_serialised(std::string_view text) {
  auto address = parse_web_address(text);
  if (!address) return std::nullopt;
  return address->serialise(true);
}

}  // namespace kavro::common::url
