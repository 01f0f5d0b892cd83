#pragma once
// Bounded, labelled records of observed work for the model, in place of raw results: where a
// text was cut a coverage marker says so, so that the model can tell a complete result from an
// excerpt, and a list of search links from a page really read. Every record is a free JSON
// object (keys written in byte order); a value copied from a source is copied as it is, null
// when missing. Pure; any thread. (The operation result record of one operation is
// engine_tools' operation_result_record.)
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::vertex {

inline constexpr std::size_t kFinalizationObservedLimit = 12;
inline constexpr std::size_t kFinalizationFailedLimit = 8;
inline constexpr std::size_t kFinalizationTextCharacters = 4'000;
inline constexpr std::size_t kSearchSummaryLimit = 12;
inline constexpr std::size_t kSearchSummarySources = 16;
inline constexpr std::size_t kReportPassageMinCharacters = 12;

// {capability, operation_id, path, profile (the proposal's query), result}: the result copied;
// when it is an object with a text "text", that text cut to its first 4,000 characters and
// "model_coverage" set to "BOUNDED_FINALIZATION_EXCERPT".
nlohmann::json finalization_observed_record(const agent::Operation& operation);
// {capability, error (the result's, or null), target (the proposal's query)}.
nlohmann::json finalization_failed_record(const agent::Operation& operation);

// The receipt a turn stopped at its resource envelope gives the model: {"failed": the first 8
// FAILED operations, oldest first; "objective"; "observed": the last 12 COMPLETED operations,
// newest first}.
nlohmann::json finalization_receipts(std::string_view objective, const std::vector<agent::Operation>& operations);

// One groundingMetadata object: {interpretation "SEARCH_METADATA_NOT_SOURCE_READING", queries
// (its "webSearchQueries" or null), sources (the "web" values of its "groundingChunks", at most
// 16; null when it has no chunk list)}.
nlohmann::json grounding_search_summary(const nlohmann::json& metadata);
// The summaries of the first 12 elements of a list; empty for anything else.
nlohmann::json grounding_search_summaries(const nlohmann::json& metadata_list);

// {capability, exit_code, id, path, profile, sha256, status, test_count_observed}.
nlohmann::json native_evidence_record(const agent::Operation& operation);
// The records of every operation that is not a web read, in order.
nlohmann::json native_evidence_records(std::span<const agent::Operation> operations);

// {id "R<number>", text <line>} for a line whose collapsed white space leaves at least 12
// characters; nothing for a shorter one.
std::optional<nlohmann::json> report_passage_record(std::size_t number, std::string_view line);
// The passages of a report: lines split at "\n" (a "\r" before it dropped, no empty last line
// after a final break), numbered from 0 over every line.
nlohmann::json report_passage_records(std::string_view report);

}  // namespace kavro::vertex
