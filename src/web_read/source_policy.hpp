#pragma once
// Which addresses a web read may touch: the source address policy (public https on port 443,
// no credentials, a name rather than an IP address), the public-address test every resolved
// address must pass, and a title for a PDF from its address.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "common/url/web_address.hpp"
#include "records/web_read_failure.hpp"

namespace kavro::web_read {

inline constexpr std::string_view kInvalidUrl = "URL inválida";
inline constexpr std::string_view kPolicyDenied = "Fuente requiere HTTPS público sin credenciales ni puertos alternos";
inline constexpr std::size_t kSourceUrlMaxBytes = 2000;
inline constexpr std::string_view kReadCancelled = records::web_read_failure::kCancelled;

// The parsed address when `text` passes the policy; "URL inválida" when it does not parse,
// otherwise the policy sentence.
std::expected<common::url::WebAddress, std::string> validate_source_url(std::string_view text);

// True for a public unicast address: IPv4 outside the refused blocks, IPv6 inside 2000::/3 but
// not 2001:db8::/32.
bool is_public_address(const sockaddr& address);

// A title from the last segment of an address's path, ".pdf"/".PDF" endings removed, escapes
// and "+", "-", "_" read, at least 3 and at most 160 characters; none otherwise.
std::optional<std::string> pdf_title_from_url(std::string_view path);

}  // namespace kavro::web_read
