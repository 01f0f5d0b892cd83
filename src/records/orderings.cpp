/*
 * Turns records into sort keys and compares them, and does the whole sort itself for web sources
 * and budget requests. The comparisons are strict: equal keys give false both ways, which leaves
 * tied records to the stable sort. Input without a usable key gets a fallback key instead of an
 * error, so a list with odd records still sorts. The rank function held by WebSourceOrder is the
 * one thing kept between calls.
 */
#include "records/orderings.hpp"

#include <algorithm>
#include <compare>
#include <numeric>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"

namespace kavro::records {

std::optional<std::uint32_t> slide_number(std::string_view part_name) {
  std::string_view rest = part_name;
  if (const auto slash = rest.rfind('/'); slash != std::string_view::npos) rest.remove_prefix(slash + 1);
  while (rest.starts_with("slide")) rest.remove_prefix(5);
  while (rest.ends_with(".xml")) rest.remove_suffix(4);
  // The sign is looked for after the prefixes and suffixes are gone, so "slide+7.xml" gives 7,
  // while "slide.xml" leaves nothing and has no number.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps the 64-bit value far from overflow, however long the name.
    // 4294967296 is turned down at its last digit; 4294967295 passes and sorts level with names
    // that have no number.
    if (value > kNoSlideNumber) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool slide_part_before(std::string_view a, std::string_view b) {
  return slide_number(a).value_or(kNoSlideNumber) < slide_number(b).value_or(kNoSlideNumber);
}

std::uint64_t integer_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end()) return 0;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // This test is true for unsigned numbers too, so they are handled first; a huge unsigned value
  // read as int64_t could turn negative and end as 0.
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
  }
  return 0;
}

bool skill_summary_before(const nlohmann::json& a, const nlohmann::json& b) {
  return integer_member(a, "updated") > integer_member(b, "updated");
}

int WebSourceOrder::rank_of(const nlohmann::json& source) const {
  std::string_view domain;
  if (source.is_object()) {
    const auto found = source.find("domain");
    if (found != source.end() && found->is_string()) domain = found->get_ref<const std::string&>();
  }
  return rank_(domain);
}

void sort_web_sources(std::vector<nlohmann::json>& sources, const DomainRank& rank) {
  const WebSourceOrder order(rank);
  // Pairs of rank and position let the rank function run once per source instead of twice per
  // comparison. Ranks 2, 0, 2 sort to positions 1, 0, 2.
  std::vector<std::pair<int, std::size_t>> ranked;
  ranked.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) ranked.emplace_back(order.rank_of(sources[i]), i);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<nlohmann::json> sorted;
  sorted.reserve(sources.size());
  // Each position occurs once, so no source is read after it has been moved from.
  for (const auto& entry : ranked) sorted.push_back(std::move(sources[entry.second]));
  sources = std::move(sorted);
}

FolderEntryKey folder_entry_key(bool directory, std::string_view name) {
  return FolderEntryKey{directory, common::lower_case_unicode(name)};
}

bool folder_entry_before(const FolderEntryKey& a, const FolderEntryKey& b) {
  if (a.directory != b.directory) return a.directory;
  return a.lowered_name < b.lowered_name;
}

bool folder_entry_before(bool a_directory, std::string_view a_name, bool b_directory, std::string_view b_name) {
  if (a_directory != b_directory) return a_directory;
  return common::lower_case_unicode(a_name) < common::lower_case_unicode(b_name);
}

std::string inventory_entry_path(InventoryEntryKey entry) {
  if (entry.folder.empty()) return std::string(entry.name);
  std::string path;
  path.reserve(entry.folder.size() + 1 + entry.name.size());
  path.append(entry.folder).append(1, '/').append(entry.name);
  return path;
}

bool inventory_entry_before(InventoryEntryKey a, InventoryEntryKey b) {
  // Entries of one folder, as a walk lists them, differ only after the folder they share.
  if (a.folder == b.folder) return a.name < b.name;
  // Comparing the folders alone would be wrong: "a" sorts before "a-b", yet "a-b/c" sorts before
  // "a/z" because '-' is a lower byte than '/'.
  return inventory_entry_path(a) < inventory_entry_path(b);
}

bool stored_reference_before(StoredReferenceKey a, StoredReferenceKey b) {
  if (a.conversation != b.conversation) return a.conversation < b.conversation;
  return a.id < b.id;
}

// The total order also places NaN, which a plain > would leave unordered and so break the sort's
// precondition. A positive NaN comes before infinity, and 0.0 before -0.0.
bool recall_candidate_before(double a_score, double b_score) { return std::strong_order(a_score, b_score) > 0; }

bool passage_by_hits_before(PassageKey a, PassageKey b) {
  if (a.hits != b.hits) return a.hits > b.hits;
  return a.start < b.start;
}

bool route_candidate_before(const RouteCandidateKey& a, const RouteCandidateKey& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.cost != b.cost) return a.cost < b.cost;
  if (a.provider_position != b.provider_position) return a.provider_position < b.provider_position;
  return a.model_id < b.model_id;
}

std::vector<std::size_t> smallest_requests_first(std::span<const std::uint64_t> amounts) {
  std::vector<std::size_t> positions(amounts.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  // Amounts 5, 2, 5 give positions 1, 0, 2.
  std::stable_sort(positions.begin(), positions.end(),
                   [&](std::size_t a, std::size_t b) { return amounts[a] < amounts[b]; });
  return positions;
}

}  // namespace kavro::records
