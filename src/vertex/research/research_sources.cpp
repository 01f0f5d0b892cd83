/*
 * Derives a short working title from a request and divides a budget over a list of sizes, two
 * independent calculations with no shared state.
 */
#include "vertex/research/research_sources.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"

namespace kavro::vertex::research {

std::string research_title_from_request(std::string_view request) {
  static constexpr std::array<std::string_view, 3> kMarkers{" sobre ", " acerca de ", " de "};
  // The markers are ASCII, so an ASCII lower case keeps every byte offset of the request.
  std::string lowered(request);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::string_view topic = request;
  // Markers are tried in list order, not by position: "Informe de costos sobre techos verdes"
  // gives "Techos verdes", although " de " stands earlier. When the marker found leaves too short
  // a rest, the search still ends and the whole request is the topic.
  for (std::string_view marker : kMarkers) {
    const std::size_t at = lowered.find(marker);
    if (at == std::string::npos) continue;
    const std::string_view candidate = common::trim_unicode_whitespace(request.substr(at + marker.size()));
    if (common::has_at_least_scalars(candidate, 4)) topic = candidate;
    break;
  }
  const std::string upper = common::upper_case_first(topic);
  return std::string(kResearchTitlePrefix) + std::string(common::first_scalars(upper, kResearchTopicCharacters));
}

std::vector<std::uint64_t> fair_source_budget(std::span<const std::uint64_t> sizes, std::uint64_t budget) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
  std::vector<std::uint64_t> allowances(sizes.size(), 0);
  std::uint64_t remaining = budget;
  std::uint64_t left = sizes.size();
  // Smallest first, so that what a short page leaves over goes to the longer ones. Sizes 100, 10
  // and 50 with a budget of 90 are served as 10 (share 30), 50 (share 40) and 100 (share 40),
  // which gives 40, 10, 40 in input order. left still counts the current page, so the division is
  // never by zero; an empty list skips the loop.
  for (std::size_t position : order) {
    const std::uint64_t share = remaining / left;
    allowances[position] = std::min(sizes[position], share);
    remaining -= allowances[position];
    --left;
  }
  return allowances;
}

}  // namespace kavro::vertex::research
