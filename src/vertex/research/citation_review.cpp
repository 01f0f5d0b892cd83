/*
 * Checks a report's links and its claims of full reading against the records of the pages read, by
 * text search alone. The checks run in a fixed order and the first failure is returned: link by
 * link, then the number of distinct pages cited, then the wording. The wording is looked at only
 * if some source was reviewed in part.
 */
#include "vertex/research/citation_review.hpp"

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "common/unicode_case.hpp"
#include "common/url/web_address.hpp"
#include "common/utf8.hpp"
#include "vertex/evidence/evidence_sets.hpp"
#include "vertex/research/research_texts.hpp"
#include "vertex/research/review_waits.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

constexpr std::size_t kClauseWindowCharacters = 100;

// These are single ASCII bytes, which never occur inside a longer UTF-8 character, so testing byte
// by byte is sound. A comma ends a clause too, so a negation before it does not reach a claim
// after it.
bool is_clause_delimiter(char c) { return c == '.' || c == '!' || c == '?' || c == ';' || c == ',' || c == '\n'; }

std::string_view link_target(std::string_view raw) {
  std::string_view target = common::trim_unicode_whitespace(raw);
  while (!target.empty() && (target.front() == '<' || target.front() == '>')) target.remove_prefix(1);
  while (!target.empty() && (target.back() == '<' || target.back() == '>')) target.remove_suffix(1);
  return target;
}

// Partial means fewer characters reviewed than the source has: 8000 of 20000 is partial, 8000 of
// 8000 is not. A record lacking either count as an unsigned number is skipped, not taken as
// partial.
bool some_source_partial(const json& sources) {
  if (!sources.is_array()) return false;
  for (const json& source : sources) {
    if (!source.is_object()) continue;
    const auto review = source.find("review_characters");
    const auto whole = source.find("source_characters");
    if (review == source.end() || whole == source.end() || !review->is_number_unsigned() ||
        !whole->is_number_unsigned()) {
      continue;
    }
    if (review->get<std::uint64_t>() < whole->get<std::uint64_t>()) return true;
  }
  return false;
}

bool claim_negated(std::string_view before) {
  const std::string_view window = common::last_scalars(before, kClauseWindowCharacters);
  // Walks back to just after the nearest delimiter; with none in the window, the whole window is
  // the clause.
  std::size_t cut = window.size();
  while (cut > 0 && !is_clause_delimiter(window[cut - 1])) --cut;
  const std::string clause = str_slice_list_join_space(window.substr(cut));
  for (std::string_view ending : texts::kNegationEndings) {
    if (clause.ends_with(ending)) return true;
  }
  return false;
}

}  // namespace

std::expected<std::uint64_t, std::string> check_review_citations(std::string_view report, const json& sources) {
  const std::set<std::string> read_urls = collect_json_urls(sources.is_array() ? sources : json::array());
  std::set<std::string> cited;
  for (std::size_t at = report.find("]("); at != std::string_view::npos; at = report.find("](", at)) {
    const std::size_t close = report.find(')', at + 2);
    if (close == std::string_view::npos) break;
    const std::string_view target = link_target(report.substr(at + 2, close - at - 2));
    // Must move on before any continue, since the loop header searches from here and would
    // otherwise find the same link again.
    at = close + 1;
    if (!target.starts_with("http:") && !target.starts_with("https:")) continue;
    auto serialised = common::url::web_address_without_fragment(target);
    if (!serialised) return std::unexpected(std::string("REVIEW_CITATION_INVALID"));
    if (!read_urls.contains(*serialised)) {
      return std::unexpected(std::string("REVIEW_CITATION_NOT_IN_ACTUALLY_READ_SOURCES"));
    }
    // A set, so a page linked three times counts once towards the two required.
    cited.insert(std::move(*serialised));
  }
  if (cited.size() < 2) return std::unexpected(std::string("REVIEW_REQUIRES_TWO_ACTUAL_SOURCE_CITATIONS"));
  if (some_source_partial(sources)) {
    const std::string lower = common::lower_case_unicode(report);
    for (std::string_view phrase : texts::kFullReadingPhrases) {
      for (std::size_t at = lower.find(phrase); at != std::string::npos; at = lower.find(phrase, at + phrase.size())) {
        // The text before the phrase is cut from the lowered copy because changing case can change
        // byte lengths, and offsets would not fit the original. Each occurrence is tested, so one
        // negated claim does not excuse a later plain one.
        if (!claim_negated(std::string_view(lower).substr(0, at))) {
          return std::unexpected(std::string("REVIEW_FULL_SOURCE_READING_NOT_OBSERVED"));
        }
      }
    }
  }
  return cited.size();
}

void supersede_factual_repair(json& factual_report_repair, std::vector<std::string>& patched_claim_ids) {
  // The type test matters: indexing a null by key would turn it into an object, and other types
  // would throw.
  if (factual_report_repair.is_object()) factual_report_repair["superseded_by_full_citation_repair"] = true;
  patched_claim_ids.clear();
}

}  // namespace kavro::vertex::research
