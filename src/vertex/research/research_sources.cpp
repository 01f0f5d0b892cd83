#include "vertex/research/research_sources.hpp"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/utf8.hpp"
#include "vertex/evidence/source_trust.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

const json* web_member(const json& chunk, const char* key) {
  if (!chunk.is_object()) return nullptr;
  const auto web = chunk.find("web");
  if (web == chunk.end() || !web->is_object()) return nullptr;
  const auto member = web->find(key);
  return member == web->end() ? nullptr : &*member;
}

}  // namespace

std::vector<json> grounding_sources_extract(std::span<const json> groundings) {
  std::vector<json> sources;
  std::set<std::string> seen;
  for (const json& grounding : groundings) {
    if (!grounding.is_object()) continue;
    const auto chunks = grounding.find("groundingChunks");
    if (chunks == grounding.end() || !chunks->is_array()) continue;
    for (const json& chunk : *chunks) {
      const json* uri = web_member(chunk, "uri");
      if (uri == nullptr || !uri->is_string() || !uri->get_ref<const std::string&>().starts_with("https://")) continue;
      const json* domain = web_member(chunk, "domain");
      const json* title = web_member(chunk, "title");
      const std::string key = domain != nullptr && domain->is_string()  ? domain->get<std::string>()
                              : title != nullptr && title->is_string() ? title->get<std::string>()
                                                                       : uri->get<std::string>();
      if (!seen.insert(key).second) continue;
      sources.push_back(json{{"domain", key}, {"title", title != nullptr ? *title : json()}, {"uri", *uri}});
    }
  }
  order_web_sources_by_trust(sources);
  return sources;
}

std::string research_title_from_request(std::string_view request) {
  static constexpr std::array<std::string_view, 3> kMarkers{" sobre ", " acerca de ", " de "};
  // The markers are ASCII, so an ASCII lower case keeps every byte offset of the request.
  std::string lowered(request);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  std::string_view topic = request;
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
  for (std::size_t position : order) {
    const std::uint64_t share = remaining / left;
    allowances[position] = std::min(sizes[position], share);
    remaining -= allowances[position];
    --left;
  }
  return allowances;
}

}  // namespace kavro::vertex::research
