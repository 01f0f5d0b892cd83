#pragma once
// The catalogue of the built-in procedures: a discovery document listing each procedure with
// its parsed manifest and the digests of its stored texts. It grants nothing.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/json_value.hpp"
#include "records/record.hpp"
#include "skills/procedure_status.hpp"

namespace kavro::skills {

inline constexpr std::string_view kReviewProcedureId = "project.review.local.v1";
inline constexpr std::string_view kReviewVersion = "1.0.0";
inline constexpr std::string_view kVerifyProcedureId = "project.verify.local.v1";
inline constexpr std::string_view kVerifyVersion = "1.2.0";
inline constexpr std::string_view kBundleSeparator = "\n---KAVRO-PROCEDURE---\n";

// The bytes a procedure is digested as.
struct ProcedureTexts {
  std::string manifest;
  std::string procedure;
};
ProcedureTexts review_procedure_texts();
ProcedureTexts verify_procedure_texts();  // CRLF line ends

// One built-in procedure: its identity, its parsed manifest, the digests of its stored texts and
// of their bundle, and what it needs before it runs.
struct ProcedureEntry {
  std::string bundle_sha256;
  std::string id;
  records::JsonValue manifest;
  std::string manifest_sha256;
  ProcedureStatus operational_status = ProcedureStatus::BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE;
  std::string procedure_sha256;
  std::string version;
};
const records::RecordTable& record_table(std::type_identity<ProcedureEntry>);

// The discovery document: it grants nothing, loads nothing from outside and speaks no MCP.
struct ProcedureCatalogue {
  std::string authority{"DISCOVERY_ONLY_NO_GRANTS"};
  bool external_loader = false;
  bool mcp_transport = false;
  std::string schema{"kavro-local-skill-catalog-v1"};
  std::vector<ProcedureEntry> skills;
};
const records::RecordTable& record_table(std::type_identity<ProcedureCatalogue>);

// Builds the catalogue from the given texts, skills [review, verify]. Errors: "Manifiesto
// incorporado inválido", "Identidad del procedimiento incorporado inválida", "Manifiesto de
// verificación inválido", "Identidad de verificación inválida".
std::expected<ProcedureCatalogue, std::string> procedure_catalogue_of(const ProcedureTexts& review,
                                                                      const ProcedureTexts& verify);

// The catalogue of the texts compiled in, rebuilt on every call.
std::expected<ProcedureCatalogue, std::string> procedure_catalogue();

}  // namespace kavro::skills
