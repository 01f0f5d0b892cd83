// The built-in procedures' catalogue and the digests of their stored texts.
#include "skills/procedure_catalogue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "records/record_table.hpp"

namespace kavro::skills {
namespace {

using nlohmann::json;

// The catalogue as agent_skill_catalog answers it.
std::expected<json, std::string> as_value(const std::expected<ProcedureCatalogue, std::string>& catalogue) {
  // The error passes through untouched, so the tests below can compare the refusal text itself.
  if (!catalogue) return std::unexpected(catalogue.error());
  return records::to_json_value(*catalogue);
}

TEST(ProcedureCatalogue, ListsBothProceduresWithStableDigests) {
  auto catalogue = as_value(procedure_catalogue());
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
  // Building the catalogue a second time must give an equal value.
  EXPECT_EQ(*as_value(procedure_catalogue()), *catalogue);
  const std::string text = catalogue->dump();
  // nlohmann::json keeps object keys sorted by default, so the dump has one fixed order:
  // "authority" opens the catalogue and "bundle_sha256" opens each skill. A new key that sorts
  // among these changes this prefix.
  EXPECT_TRUE(text.starts_with(R"({"authority":"DISCOVERY_ONLY_NO_GRANTS","external_loader":false,"mcp_transport":false,)"
                               R"("schema":"kavro-local-skill-catalog-v1","skills":[{"bundle_sha256":")"))
      << text.substr(0, 200);
  const json& review = (*catalogue)["skills"][0];
  const json& verify = (*catalogue)["skills"][1];
  EXPECT_EQ(review["id"], "project.review.local.v1");
  EXPECT_EQ(review["version"], "1.0.0");
  EXPECT_EQ(review["operational_status"], "BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE");
  EXPECT_EQ(verify["id"], "project.verify.local.v1");
  EXPECT_EQ(verify["version"], "1.2.0");
  EXPECT_EQ(verify["operational_status"], "BUILTIN_PROCEDURE_REQUIRES_LIVE_NATIVE_SCOPE_AND_EXECUTION_PERMISSION");
  // "version" sorts last among the skill's keys, so the text must end with it and the closing
  // brace. A key sorting after it would break this check.
  EXPECT_TRUE(verify.dump().ends_with(R"("version":"1.2.0"})"));
  EXPECT_FALSE(verify["manifest"].contains("description"));
  EXPECT_EQ(review["manifest"]["limits"], json::parse(R"({"depth":8,"entries":1000,"files":128,"output_text_bytes":262144})"));

  // Each digest is of the exact stored bytes: the review texts in LF, the verification's in
  // CRLF, and an LF-only separator between them in both bundles.
  const ProcedureTexts review_texts = review_procedure_texts();
  const ProcedureTexts verify_texts = verify_procedure_texts();
  // A checkout or editor that converts line ends would alter the stored bytes, and so the digests,
  // without altering the JSON value. These checks point to that cause directly.
  EXPECT_EQ(review_texts.manifest.find('\r'), std::string::npos);
  EXPECT_TRUE(review_texts.manifest.starts_with("{\n  \"schema\": \"kavro-local-procedure-v1\",\n  \"id\": "));
  EXPECT_TRUE(review_texts.manifest.ends_with("\n}\n"));
  EXPECT_TRUE(verify_texts.manifest.starts_with("{\r\n  \"schema\": \"kavro-local-procedure-v1\",\r\n"));
  EXPECT_TRUE(verify_texts.manifest.ends_with("\r\n}\r\n"));
  EXPECT_TRUE(verify_texts.procedure.ends_with(".\r\n"));
  EXPECT_EQ(review["manifest_sha256"], common::sha256_hex(review_texts.manifest));
  EXPECT_EQ(verify["procedure_sha256"], common::sha256_hex(verify_texts.procedure));
  // The expected digest is rebuilt from manifest, separator and procedure, in that order. The
  // separator keeps its bare LF even between the two CRLF texts.
  EXPECT_EQ(verify["bundle_sha256"],
            common::sha256_hex(verify_texts.manifest + "\n---KAVRO-PROCEDURE---\n" + verify_texts.procedure));
  EXPECT_EQ(review["bundle_sha256"],
            common::sha256_hex(review_texts.manifest + "\n---KAVRO-PROCEDURE---\n" + review_texts.procedure));
}

TEST(ProcedureCatalogue, AnEditedManifestChangesItsDigestOrIsRefused) {
  const ProcedureTexts review = review_procedure_texts();
  const ProcedureTexts verify = verify_procedure_texts();
  // One line end more: the same manifest value, another digest.
  ProcedureTexts spaced = verify;
  // JSON ignores white space after the value, so the parsed manifest stays equal while the digest,
  // taken over the raw bytes, must differ.
  spaced.manifest += "\r\n";
  const auto base = as_value(procedure_catalogue_of(review, verify));
  const auto changed = as_value(procedure_catalogue_of(review, spaced));
  ASSERT_TRUE(base && changed);
  EXPECT_EQ((*changed)["skills"][1]["manifest"], (*base)["skills"][1]["manifest"]);
  EXPECT_NE((*changed)["skills"][1]["manifest_sha256"], (*base)["skills"][1]["manifest_sha256"]);

  // Takes the texts by value, so the caller's copy stays intact for the next case. Only the first
  // match is replaced, and `from` must occur in the manifest: otherwise find gives npos and
  // replace throws std::out_of_range.
  auto edited = [](ProcedureTexts texts, std::string_view from, std::string_view to) {
    texts.manifest.replace(texts.manifest.find(from), from.size(), to);
    return texts;
  };
  struct Case {
    ProcedureTexts review, verify;
    std::string_view text;
  };
  // Each row damages one manifest and leaves the other as stored. Swapping the first "{" for "["
  // or dropping a "}" leaves unbalanced JSON, which gets the "Manifiesto" errors. Text that still
  // parses but holds a wrong version, id or type gets the "Identidad" errors; a number in place of
  // the "runtime" string counts as a wrong identity too.
  const std::vector<Case> cases = {
      {edited(review, "{", "["), verify, "Manifiesto incorporado inválido"},
      {edited(review, "\"1.0.0\"", "\"1.0.1\""), verify, "Identidad del procedimiento incorporado inválida"},
      {edited(review, "\"runtime\": \"EXISTING_NATIVE_MISSION_DAG\"", "\"runtime\": 1"), verify,
       "Identidad del procedimiento incorporado inválida"},
      {review, edited(verify, "}\r\n", ""), "Manifiesto de verificación inválido"},
      {review, edited(verify, "project.verify.local.v1", "project.verify.local.v2"), "Identidad de verificación inválida"},
  };
  for (const auto& c : cases) {
    auto result = procedure_catalogue_of(c.review, c.verify);
    // Stops here on an unexpected success, because error() may only be read from a result that
    // holds no value.
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_EQ(result.error(), c.text);
  }
  // The verification's own version is not read from its manifest.
  EXPECT_TRUE(procedure_catalogue_of(review, edited(verify, "\"1.2.0\"", "\"9.9.9\"")).has_value());
}

}  // namespace
}  // namespace kavro::skills
