#pragma once
// What the panel may show: the text a person types turned into an address (an address or a web
// search), and the rule every address and every navigation of a panel page must pass: public
// HTTPS on port 443, no credentials, no local names or local IPv4 addresses, no IPv6 literals.
#include "common/url/web_address.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kavro::browser {

// The search page that words are sent to (the key "q" is added).
inline constexpr std::string_view kSearchPage = "https://www.google.com/search";
inline constexpr std::size_t kMaxAddressBytes = 4000;

// The address for the typed `text`, checked by the panel rule, or the rule's refusal.
std::expected<std::string, std::string> browser_address_resolve(std::string_view text);

// `text` parsed by the web's URL rules and checked by the panel rule.
std::expected<common::url::WebAddress, std::string> browser_url_validate(std::string_view text);

// Whether a page of the panel may go to `address` (the navigation guard).
bool browser_url_allowed(std::string_view address);

}  // namespace kavro::browser
