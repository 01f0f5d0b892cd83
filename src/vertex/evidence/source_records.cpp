/*
 * Turns the operations of a turn into the JSON and lists that describe its web sources.
 * completed_substantive_web_reads selects the operations, and the functions taking ReadSource read
 * the page from each one's result without copying the operation. The review records made here are
 * in turn the input from which review_source_urls and review_coverage_records_json take their
 * members. Another pair of functions works on read-page records instead, for plan lines and link
 * targets. Optional JSON is read through `member` and type checks, and arguments that are not
 * arrays give empty results.
 */
#include "vertex/evidence/source_records.hpp"

#include <nlohmann/json.hpp>

#include "common/url/url_host_key.hpp"
#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"
#include "records/plan_operation_status.hpp"
#include "vertex/evidence/text_budgets.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using records::member;
using records::text_or_empty;

constexpr std::size_t kProgressTitleCharacters = 70;

// The reference belongs to the operation, so the pointer must not be null and the caller's
// operations must stay alive while it is used.
const json& result_of(ReadSource source) { return source->result.get(); }

// The record shows how much was withheld: a page of 100 characters with a budget of 40 has
// source_characters 100, review_characters 40 and the ranges 0–20 and 80–100. The cut marker is in
// `text` but in neither count.
json source_record(ReadSource source, std::uint64_t budget, bool review) {
  const json& result = result_of(source);
  const std::string_view text = text_or_empty(member(result, "text"));
  MiddleCut cut = text_truncate_middle_marked(text, budget);
  json record{{"provided_ranges", std::move(cut.ranges)},
              {"review_characters", cut.kept},
              {"sha256", member(result, "sha256")},
              {"source_characters", common::scalar_count(text)},
              {"text", std::move(cut.text)},
              {"url", member(result, "url")}};
  if (review) {
    record["retrieval_coverage"] = member(result, "coverage");
    record["retrieved_at_ms"] = member(result, "retrieved_at_ms");
  }
  return record;
}

// With a budget of 0, a page that has text is reduced to the cut marker alone, with
// review_characters 0 and two empty ranges.
json source_records(std::span<const ReadSource> sources, std::span<const std::uint64_t> budgets, bool review) {
  json records = json::array();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // The callers derive one budget per source; a missing one keeps nothing of the page.
    records.push_back(source_record(sources[i], i < budgets.size() ? budgets[i] : 0, review));
  }
  return records;
}

// Takes the page text uncut, unlike source_record, so a quotation from the middle that the budget
// removed can still be found.
json url_text_pairs(std::span<const ReadSource> sources) {
  json pairs = json::array();
  for (const ReadSource source : sources) {
    const json& result = result_of(source);
    pairs.push_back(json{{"text", member(result, "text")}, {"url", member(result, "url")}});
  }
  return pairs;
}

}  // namespace

std::vector<ReadSource> completed_substantive_web_reads(std::span<const agent::Operation> operations) {
  std::vector<ReadSource> sources;
  for (const auto& operation : operations) {
    if (operation.status != records::OperationStatus::COMPLETED ||
        operation.proposal.capability != records::capability::kWebRead) {
      continue;
    }
    const json& substantive = member(operation.result.get(), "substantive_text");
    // The boolean test guards get<bool>, which throws on other types. The stored address is that
    // of the caller's element, which is why the loop must bind by reference; growing or destroying
    // that list invalidates the result.
    if (substantive.is_boolean() && substantive.get<bool>()) sources.push_back(&operation);
  }
  return sources;
}

std::vector<std::uint64_t> web_read_text_lengths(std::span<const ReadSource> sources) {
  std::vector<std::uint64_t> lengths;
  lengths.reserve(sources.size());
  for (const ReadSource source : sources) {
    // Measures the whole text in the same unit as source_characters and the budgets.
    lengths.push_back(common::scalar_count(text_or_empty(member(result_of(source), "text"))));
  }
  return lengths;
}

json research_review_source_records(std::span<const ReadSource> sources, std::span<const std::uint64_t> budgets) {
  return source_records(sources, budgets, true);
}

json deep_research_source_records(std::span<const ReadSource> sources, std::span<const std::uint64_t> budgets) {
  return source_records(sources, budgets, false);
}

json review_source_urls(const json& review_records) {
  json urls = json::array();
  if (!review_records.is_array()) return urls;
  // A record without an address still adds a null, which keeps positions aligned with the records.
  for (const auto& record : review_records) urls.push_back(member(record, "url"));
  return urls;
}

json review_coverage_records_json(const json& review_records) {
  json coverage = json::array();
  if (!review_records.is_array()) return coverage;
  for (const auto& record : review_records) {
    json entry = json::object();
    // The page text and the two retrieval members are left out; a listed key that a record lacks
    // is written as null.
    for (std::string_view key : {"provided_ranges", "review_characters", "sha256", "source_characters", "url"}) {
      entry[std::string(key)] = member(record, key);
    }
    coverage.push_back(std::move(entry));
  }
  return coverage;
}

json research_review_url_text_pairs(std::span<const ReadSource> sources) { return url_text_pairs(sources); }

json deep_research_url_text_pairs(std::span<const ReadSource> sources) { return url_text_pairs(sources); }

json web_result_progress_items(const json& read_pages) {
  json items = json::array();
  if (!read_pages.is_array()) return items;
  for (const auto& page : read_pages) {
    // Trimmed before the cut, so leading white space uses up none of the 70 characters and a blank
    // title counts as no title.
    const std::string_view title = common::trim_unicode_whitespace(text_or_empty(member(page, "title")));
    const json& domain_value = member(page, "domain");
    // Any text is taken, even an empty one; the address is consulted only when "domain" is not a
    // text. Domain "example.org" with title " Guía " gives "Leída example.org · Guía".
    const std::string domain = domain_value.is_string() ? domain_value.get<std::string>()
                                                        : common::url::url_host_key(text_or_empty(member(page, "url")));
    std::string text = "Leída " + domain;
    if (!title.empty()) {
      text += " · ";
      text += common::first_scalars(title, kProgressTitleCharacters);
    }
    items.push_back(
        json{{"status", records::enum_name(records::PlanOperationStatus::completed)}, {"text", std::move(text)}});
  }
  return items;
}

std::vector<std::string> source_urls_from_json(const json& read_pages) {
  std::vector<std::string> urls;
  if (!read_pages.is_array()) return urls;
  for (const auto& page : read_pages) {
    const json& url = member(page, "url");
    // Skipping breaks the match by position: three records of which the second has no address give
    // two entries, unlike review_source_urls.
    if (url.is_string()) urls.push_back(url.get<std::string>());
  }
  return urls;
}

}  // namespace kavro::vertex
