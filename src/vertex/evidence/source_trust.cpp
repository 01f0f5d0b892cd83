/*
 * Ranks a domain by searching its lower-cased name for fixed markers, and orders source records by
 * passing that rank to the shared sort.
 */
#include "vertex/evidence/source_trust.hpp"

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "records/orderings.hpp"

namespace kavro::vertex {

std::uint8_t source_domain_rank(std::string_view domain) {
  const std::string lowered = common::lower_case_unicode(domain);
  const auto holds = [&lowered](std::string_view marker) { return lowered.find(marker) != std::string::npos; };
  // The first list wins when both match: "blog.example.org" holds ".org" as well as "blog" and
  // ranks 0.
  for (std::string_view marker : kTrustedSourceMarkers) {
    if (holds(marker)) return kTrustedSource;
  }
  for (std::string_view marker : kLowTrustSourceMarkers) {
    if (holds(marker)) return kLowTrustSource;
  }
  return kOrdinarySource;
}

void order_web_sources_by_trust(std::vector<nlohmann::json>& sources) {
  records::sort_web_sources(sources, [](std::string_view domain) { return static_cast<int>(source_domain_rank(domain)); });
}

}  // namespace kavro::vertex
