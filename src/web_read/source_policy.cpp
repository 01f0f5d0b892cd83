/*
 * Holds the two checks a web read applies to a destination and derives a title for a PDF. The
 * first check judges the address as text, before any lookup; the second judges each numeric
 * address obtained for the host, before the connection. Both are needed, because an acceptable
 * name can still resolve to an internal machine. The functions keep no state.
 */
#include "web_read/source_policy.hpp"

#include <netinet/in.h>

#include "common/utf8.hpp"
#include "private_storage/sensitive_text.hpp"
#include "web_read/html_text.hpp"

namespace kavro::web_read {
namespace {

std::string fail(std::string_view text) { return std::string(text); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool public_ipv4(const unsigned char* b) {
  const unsigned a = b[0], c1 = b[1], c2 = b[2];
  // From 224 upwards lie multicast, the reserved block and broadcast.
  if (a == 0 || a == 10 || a == 127 || a >= 224) return false;
  if (a == 100 && c1 >= 64 && c1 <= 127) return false;
  if (a == 169 && c1 == 254) return false;
  if (a == 172 && c1 >= 16 && c1 <= 31) return false;
  if (a == 192 && (c1 == 0 || c1 == 168)) return false;
  if (a == 198 && (c1 == 18 || c1 == 19 || c1 == 51)) return false;
  if (a == 203 && c1 == 0 && c2 == 113) return false;
  return true;
}

}  // namespace

std::expected<common::url::WebAddress, std::string> validate_source_url(std::string_view text) {
  auto address = common::url::parse_web_address(text);
  if (!address) return std::unexpected(fail(kInvalidUrl));
  // The length 3 is given explicitly because the literal contains a NUL, where a plain C string
  // would end. An IPv6 literal is not refused here.
  const bool accepted = address->scheme == "https" && !address->port && address->username.empty() &&
                        address->password.empty() && !address->host.empty() && text.size() <= kSourceUrlMaxBytes &&
                        address->host_kind != common::url::HostKind::Ipv4 &&
                        text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
                        !private_storage::contains_secret_like_text_extended(text);
  if (!accepted) return std::unexpected(fail(kPolicyDenied));
  return *address;
}

// The object behind the reference must be as large as its family implies, because it is read as
// that type. Other families are refused.
bool is_public_address(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return public_ipv4(reinterpret_cast<const unsigned char*>(&v4.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    const unsigned char* b = v6.sin6_addr.s6_addr;
    // First bytes 0x20 to 0x3F are 2000::/3. Loopback, link-local, unique local and IPv4-mapped
    // addresses all lie outside it.
    if (b[0] < 0x20 || b[0] > 0x3F) return false;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0D && b[3] == 0xB8) return false;
    return true;
  }
  return false;
}

// For "/a/informe%20final_v2.pdf" the result is "informe final v2".
std::optional<std::string> pdf_title_from_url(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  while (name.ends_with(".pdf")) name.remove_suffix(4);
  while (name.ends_with(".PDF")) name.remove_suffix(4);
  std::string bytes;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Both characters after the "%" must exist; otherwise the "%" is kept as it stands.
    if (c == '%' && i + 2 < name.size()) {
      // Two characters that read as a hexadecimal number, a leading "+" allowed ("%+A").
      const char first = name[i + 1];
      const char second = name[i + 2];
      int value = -1;
      if (first == '+' && hex_digit(second) >= 0) {
        value = hex_digit(second);
      } else if (hex_digit(first) >= 0 && hex_digit(second) >= 0) {
        value = hex_digit(first) * 16 + hex_digit(second);
      }
      if (value >= 0) {
        bytes += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    // Applies to literal characters only: an escaped hyphen, "%2D", was added above and stays a
    // hyphen.
    bytes += (c == '+' || c == '-' || c == '_') ? ' ' : c;
  }
  // Unescaped bytes need not form valid UTF-8, so they are repaired before characters are counted.
  const std::string title = collapse_white_space(common::utf8_lossy(bytes));
  if (common::scalar_count(title) < 3) return std::nullopt;
  return std::string(common::first_scalars(title, 160));
}

}  // namespace kavro::web_read
