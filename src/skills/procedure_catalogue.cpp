#include "skills/procedure_catalogue.hpp"

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "records/json_text_reader.hpp"
#include "skills/procedure_status.hpp"
#include "skills/procedure_texts.hpp"

namespace kavro::skills {
namespace {

using nlohmann::json;

bool text_equals(const json& object, std::string_view key, std::string_view wanted) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == wanted;
}

json procedure_entry(const ProcedureTexts& texts, json manifest, std::string_view id, std::string_view status,
                     std::string_view version) {
  const std::string bundle = texts.manifest + std::string(kBundleSeparator) + texts.procedure;
  return json{{"bundle_sha256", common::sha256_hex(bundle)},
              {"id", id},
              {"manifest", std::move(manifest)},
              {"manifest_sha256", common::sha256_hex(texts.manifest)},
              {"operational_status", status},
              {"procedure_sha256", common::sha256_hex(texts.procedure)},
              {"version", version}};
}

}  // namespace

ProcedureTexts review_procedure_texts() {
  return {std::string(kReviewManifest), std::string(kReviewProcedureText)};
}

ProcedureTexts verify_procedure_texts() { return {crlf_text(kVerifyManifestLf), crlf_text(kVerifyProcedureTextLf)}; }

std::expected<json, std::string> procedure_catalogue_of(const ProcedureTexts& review, const ProcedureTexts& verify) {
  json review_manifest = records::read_json_text_or_discarded(review.manifest);
  if (review_manifest.is_discarded()) return std::unexpected(std::string("Manifiesto incorporado inválido"));
  if (!review_manifest.is_object() || !text_equals(review_manifest, "id", kReviewProcedureId) ||
      !text_equals(review_manifest, "version", kReviewVersion) ||
      !text_equals(review_manifest, "runtime", "EXISTING_NATIVE_MISSION_DAG")) {
    return std::unexpected(std::string("Identidad del procedimiento incorporado inválida"));
  }
  json catalogue{{"authority", "DISCOVERY_ONLY_NO_GRANTS"},
                 {"external_loader", false},
                 {"mcp_transport", false},
                 {"schema", "kavro-local-skill-catalog-v1"},
                 {"skills", json::array({procedure_entry(review, std::move(review_manifest), kReviewProcedureId,
                                                         procedure_status::kRequiresLiveNativeScope, kReviewVersion)})}};
  json verify_manifest = records::read_json_text_or_discarded(verify.manifest);
  if (verify_manifest.is_discarded()) return std::unexpected(std::string("Manifiesto de verificación inválido"));
  if (!verify_manifest.is_object() || !text_equals(verify_manifest, "id", kVerifyProcedureId) ||
      !text_equals(verify_manifest, "runtime", "EXISTING_NATIVE_MISSION_DAG")) {
    return std::unexpected(std::string("Identidad de verificación inválida"));
  }
  catalogue["skills"].push_back(procedure_entry(verify, std::move(verify_manifest), kVerifyProcedureId,
                                                procedure_status::kRequiresLiveNativeScopeAndExecutionPermission,
                                                kVerifyVersion));
  return catalogue;
}

std::expected<json, std::string> procedure_catalogue() {
  return procedure_catalogue_of(review_procedure_texts(), verify_procedure_texts());
}

}  // namespace kavro::skills
