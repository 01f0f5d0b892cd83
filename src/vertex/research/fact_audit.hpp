#pragma once
// The fact audit of a research report: the model is shown the report's numbered lines and the
// numbered passages of the pages actually read, and may only point at them by identifier; every
// finding is resolved back to the exact line and passage it names and must carry a one-line
// replacement. The factual patches then replace exactly the flagged lines, and only while the
// report is byte for byte the one audited. Nothing the model writes counts as a quotation.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vertex/research/review_waits.hpp"

namespace kavro::vertex::research {

inline constexpr std::uint64_t kAuditTokenAdmission = 1'183'616;
inline constexpr std::size_t kAuditMaxIssues = 12;
inline constexpr std::size_t kPassageCharacters = 1'100;
inline constexpr std::size_t kPassageLastPieceBelow = 1'125;
inline constexpr std::size_t kReportPassageMinCharacters = 12;
inline constexpr std::size_t kSourcePassageMinCharacters = 24;
inline constexpr std::size_t kReplacementMaxBytes = 12'000;
inline constexpr std::size_t kCorrectionMaxBytes = 4'000;
inline constexpr std::size_t kClaimMaxBytes = 3'000;
inline constexpr std::size_t kQuoteMaxBytes = 6'000;
inline constexpr std::size_t kPatchedReportMaxBytes = 262'144;

struct FactAuditInput {
  Deadline deadline;
  ModelAccess access;
  std::string objective;
  std::string report;
  nlohmann::json sources = nlohmann::json::array();  // {url, provided_ranges} per page read
  nlohmann::json texts = nlohmann::json::array();    // {url, text} per page read, the whole text
  std::uint64_t tokens_used = 0;
  std::uint64_t* token_total = nullptr;  // the caller's counter; each answer's tokens are added
  std::optional<std::vector<std::string>> allowed_claim_ids;  // a re-audit limited to these lines
};

// {interpretation, report_passages, source_passages}, or "FACTUAL_NATIVE_SOURCE_MISSING",
// "FACTUAL_NATIVE_RANGES_MISSING" or "FACTUAL_RANGE_INVALID".
std::expected<nlohmann::json, std::string> fact_audit_material(std::string_view report, const nlohmann::json& sources,
                                                               const nlohmann::json& texts);

// The audit: a completed result {issues, kind, report_sha256, scope, status, usage} or an
// unavailable one {candidate_findings_unbound_not_evidence, error, issues [], report_sha256,
// status, unobserved_provider_usage, usage}. Never anything else.
nlohmann::json audit_research_facts(const FactAuditInput& input);

// {issues, kind, status "COMPLETED"} of an answer that passes the contract, or its reason code.
std::expected<nlohmann::json, std::string> validate_fact_audit_answer(std::string_view answer, std::string_view report,
                                                                      const nlohmann::json& material,
                                                                      const nlohmann::json& texts);

struct FactualPatchOutcome {
  std::string report;
  nlohmann::json record;  // {after_sha256, before_sha256, original_report_preserved, patches, status}
  std::vector<std::string> patched_ids;
};

// Every issue's replacement put in place of its line, or the first failure's code with nothing
// applied.
std::expected<FactualPatchOutcome, std::string> apply_factual_patches(std::string_view report,
                                                                      const nlohmann::json& audit);

// "## Lo que no pude confirmar" with the corrections of the first 12 issues, or the notice that
// the audit could not complete.
std::string unconfirmed_claims_section(const nlohmann::json& audit);

}  // namespace kavro::vertex::research
