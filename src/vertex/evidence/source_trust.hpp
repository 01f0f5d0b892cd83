#pragma once
// A coarse trust rank of a web source from its domain name alone: reference institutions and
// publishers first, ordinary sites next, blogs, forums and social networks last. Nothing is
// kept; the rank is worked out again whenever it is needed. Pure; any thread.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::vertex {

inline constexpr std::uint8_t kTrustedSource = 0;
inline constexpr std::uint8_t kOrdinarySource = 1;
inline constexpr std::uint8_t kLowTrustSource = 2;

// Matched anywhere in the lower-cased domain; the trusted list is tested first. The complete
// domains among them: a national health research institute (nih.gov), an international health
// organisation (who.int), an online encyclopedia (wikipedia.org), a scientific journal publisher
// (nature.com) and a blogging platform (medium.com).
inline constexpr std::array<std::string_view, 18> kTrustedSourceMarkers{
    ".edu",        ".gov",    ".gob",     ".ac.",   "unesco", "britannica",         "sciencedirect",
    "jstor",       "nationalgeographic", "smithsonian", "bbc.", "reuters",        "apnews",
    ".org",        "nih.gov", "who.int",  "wikipedia.org", "nature.com"};
inline constexpr std::array<std::string_view, 10> kLowTrustSourceMarkers{
    "blog", "wordpress", "blogspot", "reddit", "quora", "scribd", "pinterest", "facebook", "tiktok", "medium.com"};

// 0 when the domain, in the full Unicode lower case, holds a trusted marker; else 2 when it holds
// a low-trust marker; else 1.
std::uint8_t source_domain_rank(std::string_view domain);

// Reorders web source records ({domain, title, uri}) stably by the rank of their "domain", lowest
// first; a missing or non-text "domain" ranks as the empty text (1).
void order_web_sources_by_trust(std::vector<nlohmann::json>& sources);

}  // namespace kavro::vertex
