/*
 * Turns operations, search metadata and report lines into small JSON records for the model. The
 * finalization and search lists are capped by count and the finalization text by length, while
 * native evidence and report passages are filtered but not capped. The list functions walk the
 * entries in order and leave the shape of one record to a function of its own. The operations and
 * metadata passed in are left unchanged.
 */
#include "vertex/evidence/tool_result_excerpts.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/json_members.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using records::member;

// The characters left once every run of white space is one blank, at both ends none; counted
// only as far as `enough`.
bool collapsed_has_at_least(std::string_view line, std::size_t enough) {
  std::size_t characters = 0;
  bool first = true;
  for (const std::string_view word : common::split_at_white_space(line)) {
    // Each word after the first adds one for the blank before it: "hello   world" counts 5 + 1 + 5
    // = 11, one short of a minimum of 12.
    characters += (first ? 0 : 1) + common::scalar_count(word);
    first = false;
    if (characters >= enough) return true;
  }
  // Reached with too few characters or with no word at all; in the second case only an `enough` of
  // 0 is met.
  return characters >= enough;
}

}  // namespace

json finalization_observed_record(const agent::Operation& operation) {
  // A copy, so that cutting the text below leaves the operation's own result whole.
  json result = operation.result.get();
  if (result.is_object()) {
    if (auto text = result.find("text"); text != result.end() && text->is_string()) {
      *text = std::string(common::first_scalars(text->get_ref<const std::string&>(), kFinalizationTextCharacters));
      // Set for a text within the limit too, so the marker says that the text was bounded, not
      // that something was surely cut.
      result["model_coverage"] = "BOUNDED_FINALIZATION_EXCERPT";
    }
  }
  return json{{"capability", operation.proposal.capability},
              {"operation_id", operation.id},
              {"path", operation.proposal.path},
              {"profile", operation.proposal.query},
              {"result", std::move(result)}};
}

json finalization_failed_record(const agent::Operation& operation) {
  return json{{"capability", operation.proposal.capability},
              {"error", member(operation.result.get(), "error")},
              {"target", operation.proposal.query}};
}

json finalization_receipts(std::string_view objective, const std::vector<agent::Operation>& operations) {
  json observed = json::array();
  // Walks back from the newest operation. The limit counts records kept, so operations of another
  // status use up none of it.
  for (auto it = operations.rbegin(); it != operations.rend() && observed.size() < kFinalizationObservedLimit; ++it) {
    if (it->status == records::OperationStatus::COMPLETED) observed.push_back(finalization_observed_record(*it));
  }
  json failed = json::array();
  // Runs from the oldest operation, so with more than 8 failures the later ones are left out.
  for (const auto& operation : operations) {
    if (failed.size() >= kFinalizationFailedLimit) break;
    if (operation.status == records::OperationStatus::FAILED) failed.push_back(finalization_failed_record(operation));
  }
  return json{{"failed", std::move(failed)}, {"objective", objective}, {"observed", std::move(observed)}};
}

json grounding_search_summary(const json& metadata) {
  // Null says that there was no chunk list, an empty array that the list held no web entry.
  json sources = nullptr;
  const json& chunks = records::member(metadata, "groundingChunks");
  if (chunks.is_array()) {
    sources = json::array();
    for (const auto& chunk : chunks) {
      // Counts the sources kept: a chunk without "web" takes none of the 16 places.
      if (sources.size() >= kSearchSummarySources) break;
      if (const json* web = records::find_member(chunk, "web")) sources.push_back(*web);
    }
  }
  return json{{"interpretation", "SEARCH_METADATA_NOT_SOURCE_READING"},
              {"queries", member(metadata, "webSearchQueries")},
              {"sources", std::move(sources)}};
}

json grounding_search_summaries(const json& metadata_list) {
  json summaries = json::array();
  if (!metadata_list.is_array()) return summaries;
  for (const auto& metadata : metadata_list) {
    if (summaries.size() >= kSearchSummaryLimit) break;
    summaries.push_back(grounding_search_summary(metadata));
  }
  return summaries;
}

json native_evidence_record(const agent::Operation& operation) {
  const json& result = operation.result.get();
  return json{{"capability", operation.proposal.capability},
              {"exit_code", member(result, "exit_code")},
              {"id", operation.id},
              {"path", operation.proposal.path},
              {"profile", operation.proposal.query},
              {"sha256", member(result, "sha256")},
              {"status", operation.status.text()},
              {"test_count_observed", member(result, "test_count_observed")}};
}

json native_evidence_records(std::span<const agent::Operation> operations) {
  json records = json::array();
  for (const auto& operation : operations) {
    // Operations of every status pass; the record carries the status, so a failed one can be told
    // from a completed one.
    if (operation.proposal.capability != records::capability::kWebRead) records.push_back(native_evidence_record(operation));
  }
  return records;
}

std::optional<json> report_passage_record(std::size_t number, std::string_view line) {
  // The collapsed length only decides; the record keeps the line with its white space as it was.
  if (!collapsed_has_at_least(line, kReportPassageMinCharacters)) return std::nullopt;
  return json{{"id", "R" + std::to_string(number)}, {"text", line}};
}

json report_passage_records(std::string_view report) {
  json passages = json::array();
  common::for_each_line(report, [&passages](std::size_t number, std::string_view line) {
    // The line walk counts from 1 and the ids from 0, so the first line is R0. A line that is too
    // short gives no record but still uses its number: after a blank second line the third is R2.
    if (auto passage = report_passage_record(number - 1, line)) passages.push_back(std::move(*passage));
    return true;
  });
  return passages;
}

}  // namespace kavro::vertex
