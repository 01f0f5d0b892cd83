#pragma once
// What the research side hands on about the pages the agent really read: the sources (completed
// web reads with substantive text), their character counts, the records given to the reviewing
// model and to the fact audit (each page whole, or its head and tail around the cut marker within
// its budget), the coverage records of the review's metadata, the addresses and full texts the
// audit checks quotations against, and the plan lines and link targets of deep research.
// Element i of every output belongs to element i of its input. Pure; any thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/operation.hpp"

namespace kavro::vertex {

// A source: a completed web read, borrowed from the caller's list of operations.
using ReadSource = const agent::Operation*;

// The operations with status exactly "COMPLETED", capability exactly "web_read" and a result
// whose "substantive_text" is the boolean true, in order.
std::vector<ReadSource> completed_substantive_web_reads(std::span<const agent::Operation> operations);

// The characters of each source's result "text" (0 when it is not a text).
std::vector<std::uint64_t> web_read_text_lengths(std::span<const ReadSource> sources);

// One record per source, its text cut by text_truncate_middle_marked to budgets[i] (one budget per
// source): {provided_ranges, retrieval_coverage (the result's "coverage"), retrieved_at_ms,
// review_characters, sha256, source_characters, text, url}; copied members are null when absent.
nlohmann::json research_review_source_records(std::span<const ReadSource> sources,
                                              std::span<const std::uint64_t> budgets);
// The same without retrieval_coverage and retrieved_at_ms.
nlohmann::json deep_research_source_records(std::span<const ReadSource> sources, std::span<const std::uint64_t> budgets);

// The "url" of each review record as it is (null where it has none): the only addresses a
// repaired report may link.
nlohmann::json review_source_urls(const nlohmann::json& review_records);

// {provided_ranges, review_characters, sha256, source_characters, url} of each review record.
nlohmann::json review_coverage_records_json(const nlohmann::json& review_records);

// {text, url} of each source's result, the text whole.
nlohmann::json research_review_url_text_pairs(std::span<const ReadSource> sources);
nlohmann::json deep_research_url_text_pairs(std::span<const ReadSource> sources);

// The plan lines of pages read ({title, domain, url} records): {status "completed", text "Leída
// <domain> · <first 70 characters of the trimmed title>"}, or "Leída <domain>" without a title.
// The domain is the record's "domain" text as it is, else url_host_key of its "url".
nlohmann::json web_result_progress_items(const nlohmann::json& read_pages);

// The "url" texts of the read-page records, in order; records without one are skipped.
std::vector<std::string> source_urls_from_json(const nlohmann::json& read_pages);

}  // namespace kavro::vertex
