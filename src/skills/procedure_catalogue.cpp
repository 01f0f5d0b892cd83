/*
 * Builds the discovery document from the manifest and documentation text of two built-in
 * procedures. Each manifest is parsed and its identity compared with the compiled constants, then
 * it becomes an entry carrying digests of the stored texts. The first failure ends the build with
 * an error, so a caller gets both entries or none. The record tables pair each field with its JSON
 * name for the records layer, which the planner uses to turn the catalogue into JSON.
 */
#include "skills/procedure_catalogue.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "records/json_text_reader.hpp"
#include "records/record_table.hpp"
#include "skills/procedure_texts.hpp"

namespace kavro::skills {
namespace {

using nlohmann::json;

// A missing key or a value that is not a text counts as a mismatch; the type test has to come
// before get_ref, which must not be asked for a string on another type.
bool text_equals(const json& object, std::string_view key, std::string_view wanted) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == wanted;
}

ProcedureEntry procedure_entry(const ProcedureTexts& texts, json manifest, std::string_view id,
                               ProcedureStatus status, std::string_view version) {
  // The bundle digest covers both texts joined by the separator: manifest A and procedure B are
  // hashed as A, a newline, ---KAVRO-PROCEDURE---, a newline and B. The digests are taken from the
  // text and not from the parsed manifest, so a change of white space alone alters them.
  const std::string bundle = texts.manifest + std::string(kBundleSeparator) + texts.procedure;
  return ProcedureEntry{.bundle_sha256 = common::sha256_hex(bundle),
                        .id = std::string(id),
                        .manifest = std::move(manifest),
                        .manifest_sha256 = common::sha256_hex(texts.manifest),
                        .operational_status = status,
                        .procedure_sha256 = common::sha256_hex(texts.procedure),
                        .version = std::string(version)};
}

}  // namespace

const records::RecordTable& record_table(std::type_identity<ProcedureEntry>) {
  using namespace records;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const RecordTable table("ProcedureEntry", refuse_undeclared, {
      required<&ProcedureEntry::bundle_sha256>("bundle_sha256"),
      required<&ProcedureEntry::id>("id"),
      required<&ProcedureEntry::manifest>("manifest"),
      required<&ProcedureEntry::manifest_sha256>("manifest_sha256"),
      required<&ProcedureEntry::operational_status>("operational_status"),
      required<&ProcedureEntry::procedure_sha256>("procedure_sha256"),
      required<&ProcedureEntry::version>("version"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<ProcedureCatalogue>) {
  using namespace records;
  static const RecordTable table("ProcedureCatalogue", refuse_undeclared, {
      required<&ProcedureCatalogue::authority>("authority"),
      required<&ProcedureCatalogue::external_loader>("external_loader"),
      required<&ProcedureCatalogue::mcp_transport>("mcp_transport"),
      required<&ProcedureCatalogue::schema>("schema"),
      required<&ProcedureCatalogue::skills>("skills"),
  });
  return table;
}

ProcedureTexts review_procedure_texts() {
  return {std::string(kReviewManifest), std::string(kReviewProcedureText)};
}

// Both texts are converted before digesting, so the digests belong to the CRLF form and differ
// from those of the literals.
ProcedureTexts verify_procedure_texts() { return {crlf_text(kVerifyManifestLf), crlf_text(kVerifyProcedureTextLf)}; }

std::expected<ProcedureCatalogue, std::string> procedure_catalogue_of(const ProcedureTexts& review,
                                                                      const ProcedureTexts& verify) {
  json review_manifest = records::read_json_text_or_discarded(review.manifest);
  if (review_manifest.is_discarded()) return std::unexpected(std::string("Manifiesto incorporado inválido"));
  if (!review_manifest.is_object() || !text_equals(review_manifest, "id", kReviewProcedureId) ||
      !text_equals(review_manifest, "version", kReviewVersion) ||
      !text_equals(review_manifest, "runtime", "EXISTING_NATIVE_MISSION_DAG")) {
    return std::unexpected(std::string("Identidad del procedimiento incorporado inválida"));
  }
  ProcedureCatalogue catalogue;
  // Review has to stay first, since the planner reads its digest from position 0. The manifest is
  // moved only after the identity checks have read it.
  catalogue.skills.push_back(procedure_entry(review, std::move(review_manifest), kReviewProcedureId,
                                             ProcedureStatus::BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE,
                                             kReviewVersion));
  json verify_manifest = records::read_json_text_or_discarded(verify.manifest);
  if (verify_manifest.is_discarded()) return std::unexpected(std::string("Manifiesto de verificación inválido"));
  if (!verify_manifest.is_object() || !text_equals(verify_manifest, "id", kVerifyProcedureId) ||
      !text_equals(verify_manifest, "runtime", "EXISTING_NATIVE_MISSION_DAG")) {
    return std::unexpected(std::string("Identidad de verificación inválida"));
  }
  constexpr auto kVerifyStatus = ProcedureStatus::BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION;
  catalogue.skills.push_back(
      procedure_entry(verify, std::move(verify_manifest), kVerifyProcedureId, kVerifyStatus, kVerifyVersion));
  return catalogue;
}

std::expected<ProcedureCatalogue, std::string> procedure_catalogue() {
  return procedure_catalogue_of(review_procedure_texts(), verify_procedure_texts());
}

}  // namespace kavro::skills
