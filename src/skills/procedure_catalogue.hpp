#pragma once
// The catalogue of the built-in procedures: a discovery document listing each procedure with
// its parsed manifest and the digests of its stored texts. It grants nothing.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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

// Builds the catalogue from the given texts: {authority, external_loader, mcp_transport, schema,
// skills: [review, verify]}. Errors: "Manifiesto incorporado inválido", "Identidad del
// procedimiento incorporado inválida", "Manifiesto de verificación inválido", "Identidad de
// verificación inválida".
std::expected<nlohmann::json, std::string> procedure_catalogue_of(const ProcedureTexts& review,
                                                                  const ProcedureTexts& verify);

// The catalogue of the texts compiled in, rebuilt on every call.
std::expected<nlohmann::json, std::string> procedure_catalogue();

}  // namespace kavro::skills
