#pragma once
// The cloud service's grounding-redirect links: the addresses its grounded searches give for the
// pages they found, which redirect to the page itself. The link is never shown to the person.
#include <string_view>

namespace kavro::common::url {

inline constexpr std::string_view kGroundingRedirectPrefix =
    "https://vertexaisearch.cloud.google.com/grounding-api-redirect/";
static_assert(kGroundingRedirectPrefix.size() == 63);

}  // namespace kavro::common::url
