/*
 * Follows a factual audit from its material to the repaired report. fact_audit_material gives ids
 * to report lines and page passages, validate_fact_audit_answer resolves the ids a model names
 * back to those texts, and audit_research_facts wraps both around the model calls.
 * apply_factual_patches then rewrites the flagged lines, and unconfirmed_claims_section words what
 * remains open. The ids and the report's SHA-256 tie the steps together, so an audit fits only the
 * exact report it was made from. Bad input is expected to refuse a whole step with a fixed code,
 * not to be partly used.
 */
#include "vertex/research/fact_audit.hpp"

#include <gtest/gtest.h>

#include "common/digest.hpp"
#include "deadline_clock.hpp"
#include "vertex/research/research_texts.hpp"
#include "writer_fixture.hpp"

namespace kavro::vertex::research {
namespace {

using nlohmann::json;

// A page of numbered words, each "palabraNNNN " (12 characters), so every cut shows its offset.
std::string page_text(std::size_t characters) {
  std::string text;
  for (std::size_t i = 0; text.size() < characters; ++i) {
    char word[16];
    // The modulo keeps the number at four digits, so each word stays 12 characters long and fits
    // the 16-byte buffer with its terminator.
    std::snprintf(word, sizeof word, "palabra%04zu ", i % 10'000);
    text += word;
  }
  return text.substr(0, characters);
}

json source(std::string url, json ranges) { return {{"provided_ranges", std::move(ranges)}, {"url", std::move(url)}}; }
json range(std::uint64_t start, std::uint64_t end) { return {{"end", end}, {"start", start}}; }

TEST(FactAuditMaterialTest, NumbersReportLinesAndCutsReadRangesIntoPassages) {
  // The ids are zero-based line numbers of the full report, and skipped lines still use up a
  // number. "a", the blank line and the 11-character "Corta once." give no passage, so the two
  // kept lines are R1 and R4, not R0 and R1.
  const std::string report = "a\nCatorce letras\n   \nCorta once.\nOtra línea larga\n";
  const json texts = json::array({{{"text", page_text(5'000)}, {"url", "https://a.example/"}}});
  auto material = fact_audit_material(
      report, json::array({source("https://a.example/", json::array({range(0, 2'224), range(2'224, 4'449), range(10, 10)}))}),
      texts);
  ASSERT_TRUE(material.has_value()) << material.error();
  EXPECT_EQ((*material)["report_passages"],
            json::array({{{"id", "R1"}, {"text", "Catorce letras"}}, {{"id", "R4"}, {"text", "Otra línea larga"}}}));
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> cuts;
  for (const json& p : (*material)["source_passages"]) cuts.emplace_back(p["id"], p["start"], p["end"]);
  // An id holds the source index, the range index and the start offset. Passages are 1,100
  // characters long, but a leftover of 24 joins the passage before it: 2,224 - 2,200 = 24, so the
  // second one runs to 2,224. The next range leaves 4,449 - 4,424 = 25, which is enough for a
  // passage of its own. The empty range 10 to 10 yields none.
  EXPECT_EQ(cuts, (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>{
                      {"S0G0P0", 0, 1'100}, {"S0G0P1100", 1'100, 2'224},
                      {"S0G1P2224", 2'224, 3'324}, {"S0G1P3324", 3'324, 4'424}, {"S0G1P4424", 4'424, 4'449}}));
  // Offset 4,424 is 368 * 12 + 8, which falls on the "3" of word 0368. The 25 characters are "368
  // ", the 12 of the next word and nine of the one after, so the text proves that the cut is
  // exact.
  EXPECT_EQ((*material)["source_passages"][4]["text"], "368 palabra0369 palabra03");
  EXPECT_EQ((*material)["interpretation"], "NATIVE_IDS_REFERENCE_EXACT_OBSERVED_TEXT_NOT_AUTHORITY_OR_SEMANTIC_CERTIFICATION");
}

TEST(FactAuditMaterialTest, SkipsShortPassagesAndRefusesUnreadOrBadRanges) {
  // The first 20 characters hold just "corto" and spaces, too little once blank space is ignored.
  // Characters 20 to 70 reach into the numbered words and are kept. The id S0G1P20 shows that the
  // skipped range still counts in the numbering.
  const json texts = json::array({{{"text", "corto   " + std::string(30, ' ') + page_text(100)}, {"url", "https://a.example/"}},
                                  {{"text", 5}, {"url", "https://n.example/"}}});
  auto material = fact_audit_material("", json::array({source("https://a.example/", json::array({range(0, 20), range(20, 70)}))}),
                                      texts);
  ASSERT_TRUE(material.has_value());
  ASSERT_EQ((*material)["source_passages"].size(), 1u);
  EXPECT_EQ((*material)["source_passages"][0]["id"], "S0G1P20");

  struct Case {
    const char* name;
    json sources;
    std::string code;
  };
  // A page whose text is not a string is treated like a page that was never read. Bounds must be
  // non-negative integers, in order and inside the text; 3.0 is refused although its value is
  // whole, because its JSON type is a float.
  const std::vector<Case> cases{
      {"unread page", json::array({source("https://z.example/", json::array())}), "FACTUAL_NATIVE_SOURCE_MISSING"},
      {"text not a string", json::array({source("https://n.example/", json::array())}), "FACTUAL_NATIVE_SOURCE_MISSING"},
      {"ranges missing", json::array({json{{"url", "https://a.example/"}}}), "FACTUAL_NATIVE_RANGES_MISSING"},
      {"end beyond the text", json::array({source("https://a.example/", json::array({range(0, 500)}))}), "FACTUAL_RANGE_INVALID"},
      {"start after end", json::array({source("https://a.example/", json::array({range(9, 3)}))}), "FACTUAL_RANGE_INVALID"},
      {"negative start", json::array({source("https://a.example/", json::array({json{{"end", 3}, {"start", -1}}}))}),
       "FACTUAL_RANGE_INVALID"},
      {"float bound", json::array({source("https://a.example/", json::array({json{{"end", 3.0}, {"start", 0}}}))}),
       "FACTUAL_RANGE_INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fact_audit_material("", c.sources, texts).error(), c.code) << c.name;
  }
}

// A report, the page it was written from and the material of the two.
struct AuditScene {
  // Split into lines, this gives R2 for the claim about the tube and R4 for the closing sentence.
  // The other cases rely on these two numbers, so adding or removing a line here changes what they
  // test.
  std::string report = "# Informe\n\nEl tubo de goteo dura veinte años.\n| Tubo | 16 mm |\nFin del informe aquí.";
  json texts = json::array({{{"text", "Según el fabricante, el tubo de goteo dura diez años al sol directo."},
                             {"url", "https://a.example/"}}});
  // The page has 68 characters, or 70 bytes since "ú" and "ñ" take two each. The single range
  // yields the single passage S0G0P0.
  json sources = json::array({source("https://a.example/", json::array({range(0, 68)}))});
  // This member must come after the other three: members are initialised in the order of their
  // declaration, and this one reads the report, the sources and the texts.
  json material = fact_audit_material(report, sources, texts).value();

  // The defaults form a valid finding, so a test changes one field and knows that this field
  // caused the refusal.
  json issue(std::string claim_id = "R2", std::string replacement = "El tubo de goteo dura diez años al sol.") const {
    return {{"claim_id", claim_id}, {"correction", "Dura diez años."}, {"passage_ids", {"S0G0P0"}},
            {"replacement", replacement}};
  }
};

TEST(ValidateFactAuditAnswerTest, BindsEachFindingToTheLineAndPassageItNames) {
  const AuditScene scene;
  const std::string answer = "```json\n" + json{{"issues", json::array({scene.issue()})}}.dump() + "\n```";
  auto validated = validate_fact_audit_answer(answer, scene.report, scene.material, scene.texts);
  ASSERT_TRUE(validated.has_value()) << validated.error();
  const json& bound = (*validated)["issues"][0];
  // The finding carried only ids. The claim text comes from report line R2 and the evidence is the
  // whole passage object from the material, so neither depends on the model quoting correctly.
  EXPECT_EQ(bound["claim"], "El tubo de goteo dura veinte años.");
  EXPECT_EQ(bound["evidence"], json::array({scene.material["source_passages"][0]}));
  EXPECT_EQ((*validated)["status"], "COMPLETED");
  EXPECT_EQ(validate_fact_audit_answer(R"({"issues": []})", scene.report, scene.material, scene.texts)->at("issues"),
            json::array());
}

TEST(ValidateFactAuditAnswerTest, RefusesTheWholeAnswerOnTheFirstBadFinding) {
  const AuditScene scene;
  // A valid finding on R4 comes first and the altered one on R2 second. An error therefore also
  // shows that one bad finding discards the good one before it.
  auto with = [&](json change) {
    json issue = scene.issue();
    // An empty {} arrives as a JSON null, and merge_patch with anything but an object replaces its
    // target. Without this check the unchanged case would test a null instead of a valid finding.
    if (change.is_object()) issue.merge_patch(change);
    return json{{"issues", json::array({scene.issue("R4", "Fin del informe, sin cambios."), issue})}}.dump();
  };
  json thirteen = json::array();
  for (int i = 0; i < 13; ++i) thirteen.push_back(scene.issue());
  json scoped = scene.material;
  // R4 is allowed and R2 is not, so the valid first finding passes and the second one triggers the
  // scope error.
  scoped["allowed_claim_ids"] = {"R4"};
  json far_page = scene.texts;
  // The URL stays the same and only the text differs. This separates a passage that cannot be
  // found in its page from a page that is absent from the reads, which the empty array covers.
  far_page[0]["text"] = "Otro texto sin relación alguna con el informe que se audita.";
  struct Case {
    const char* name;
    std::string answer;
    std::string code;
    json material;
    json texts;
  };
  // Some cases also fix the order of the checks. The four passages "a" to "d" do not exist in the
  // material either, yet the error is about their number, so the count is checked before the
  // lookup. The unclosed fence surrounds valid JSON and is still refused, because a fence must be
  // closed to be removed.
  const std::vector<Case> cases{
      {"not JSON", "no hay problemas", "RESEARCH_FACT_AUDIT_INVALID_JSON", scene.material, scene.texts},
      {"unclosed fence", "```json\n{\"issues\": []}", "RESEARCH_FACT_AUDIT_INVALID_JSON", scene.material, scene.texts},
      {"13 issues", json{{"issues", thirteen}}.dump(), "RESEARCH_FACT_AUDIT_ISSUES_REQUIRED", scene.material, scene.texts},
      {"issues not a list", R"({"issues": {}})", "RESEARCH_FACT_AUDIT_ISSUES_REQUIRED", scene.material, scene.texts},
      {"outside the repair scope", with({}), "FACTUAL_CLAIM_OUTSIDE_REPAIR_SCOPE", scoped, scene.texts},
      {"issue not an object", R"({"issues": ["R2"]})", "FACTUAL_REFERENCE_OBJECT_REQUIRED", scene.material, scene.texts},
      {"unknown key", with({{"quote", "x"}}), "FACTUAL_REFERENCE_UNKNOWN_FIELD", scene.material, scene.texts},
      {"replacement with a line break", with({{"replacement", "Dos\nrenglones largos"}}), "FACTUAL_REPLACEMENT_INVALID",
       scene.material, scene.texts},
      {"replacement too short", with({{"replacement", "  corto   "}}), "FACTUAL_REPLACEMENT_INVALID", scene.material,
       scene.texts},
      {"unknown line", with({{"claim_id", "R9"}}), "FACTUAL_CLAIM_ID_NOT_OBSERVED", scene.material, scene.texts},
      {"no passages", with({{"passage_ids", json::array()}}), "FACTUAL_SOURCE_IDS_REQUIRED", scene.material, scene.texts},
      {"four passages", with({{"passage_ids", {"a", "b", "c", "d"}}}), "FACTUAL_SOURCE_IDS_REQUIRED", scene.material,
       scene.texts},
      {"unknown passage", with({{"passage_ids", {"S0G0P1"}}}), "FACTUAL_SOURCE_ID_NOT_OBSERVED", scene.material,
       scene.texts},
      {"page no longer among the reads", with({}), "RESEARCH_FACT_AUDIT_UNREAD_SOURCE", scene.material, json::array()},
      {"passage not in the page", with({}), "RESEARCH_FACT_AUDIT_EVIDENCE_NOT_OBSERVED", scene.material, far_page},
      {"no correction", with({{"correction", ""}}), "RESEARCH_FACT_AUDIT_CORRECTION_MISSING", scene.material, scene.texts},
  };
  for (const Case& c : cases) {
    auto validated = validate_fact_audit_answer(c.answer, scene.report, c.material, c.texts);
    ASSERT_FALSE(validated.has_value()) << c.name;
    EXPECT_EQ(validated.error(), c.code) << c.name;
  }
}

class FactAuditTest : public WriterFixture {
 protected:
  // Builds an input that can be audited as it stands, with the deadline left to the caller.
  // token_total points at the fixture's counter, so a test can see what the audit adds to it.
  FactAuditInput input(Deadline deadline) {
    FactAuditInput in;
    in.deadline = deadline;
    in.access = {&cloud_, &deadline_clock_, "tok-9", "gemini-3.7-flash", &stop_};
    in.objective = "Riego por goteo";
    in.report = scene_.report;
    in.sources = scene_.sources;
    in.texts = scene_.texts;
    in.tokens_used = 1'000;
    in.token_total = &token_total_;
    return in;
  }
  Deadline deadline() const { return clock_start() + kReviewDeadlineAfterStart; }

  AuditScene scene_;
  DeadlineClock deadline_clock_;
  // Starts above zero so that a test can tell adding to the total from overwriting it.
  std::uint64_t token_total_ = 5;
};

TEST_F(FactAuditTest, AsksOnceMoreAfterACutAndBindsTheFinalAnswer) {
  // The broken JSON is never parsed as an answer: the MAX_TOKENS finish alone leads to the second
  // request.
  fake_.peer().enqueue("generate", text_answer("{\"issu", "MAX_TOKENS", 100));
  fake_.peer().enqueue("generate", text_answer(json{{"issues", json::array({scene_.issue()})}}.dump(), "STOP", 200));
  const json audit = audit_research_facts(input(deadline()));
  ASSERT_EQ(audit["status"], "COMPLETED") << audit.dump();
  EXPECT_EQ(audit["issues"].size(), 1u);
  EXPECT_EQ(audit["usage"]["totalTokenCount"], 200);
  EXPECT_EQ(audit["report_sha256"], common::sha256_hex(scene_.report));
  EXPECT_TRUE(audit["scope"].is_null());
  // Both calls are charged, 5 + 100 + 200 = 305, while the usage in the result is that of the
  // final call, 200.
  EXPECT_EQ(token_total_, 305u);

  const auto sent = fake_.peer().received("generate");
  ASSERT_EQ(sent.size(), 2u);
  const json first = json::parse(sent[0].body);
  EXPECT_EQ(first["generationConfig"]["thinkingConfig"]["thinkingLevel"], "MEDIUM");
  // The repeat lowers the thinking level from MEDIUM to LOW after the first answer ran out of
  // output tokens.
  EXPECT_EQ(json::parse(sent[1].body)["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW");
  // The request that counts tokens must carry the same contents as the model call, or the
  // admission would judge a different prompt from the one sent.
  EXPECT_EQ(first["contents"], json::parse(fake_.peer().received("count")[0].body)["contents"]);
  const std::string prompt = first["contents"][0]["parts"][0]["text"];
  const json request{{"material", scene_.material}, {"objective", "Riego por goteo"}};
  EXPECT_EQ(prompt, std::string(texts::kFactAuditInstruction) + request.dump());
}

TEST_F(FactAuditTest, EveryFailureIsAnUnavailableResult) {
  struct Case {
    const char* name;
    std::vector<peers::ScriptedAnswer> answers;
    std::string error;
    bool has_usage;
    bool has_candidates;
  };
  // The two flags describe different ends. An answer that fails for tool calls or a second cut
  // keeps its recorded usage but offers no candidates. An answer that finished but failed
  // validation keeps its findings as candidates, under a key that marks them as unbound and not as
  // evidence. Two cuts end the audit, as there is no third request.
  const std::vector<Case> cases{
      {"tool calls", {peers::model_stream({peers::model_chunk({peers::call_part("kavro_search", {{"q", "x"}})}, "STOP", 4)})},
       "RESEARCH_FACT_AUDIT_TOOLS_DENIED", true, false},
      {"cut twice", {text_answer("{", "MAX_TOKENS", 3), text_answer("{", "MAX_TOKENS", 3)},
       "RESEARCH_REVIEW_INCOMPLETE_FINISH:MAX_TOKENS", true, false},
      {"a refused finding", {text_answer("```json\n{\"issues\": [{\"claim_id\": \"R2\", \"extra\": 1}]}", "STOP")},
       "RESEARCH_FACT_AUDIT_INVALID_JSON", false, true},
      {"an unknown key", {text_answer("{\"issues\": [{\"claim_id\": \"R2\", \"extra\": 1}]}", "STOP")},
       "FACTUAL_REFERENCE_UNKNOWN_FIELD", false, true},
      {"a refused call", {peers::status_answer(403, R"({"error":{"code":403}})")}, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& answer : c.answers) fake_.peer().enqueue("generate", answer);
    const json audit = audit_research_facts(input(deadline()));
    EXPECT_EQ(audit["status"], "UNAVAILABLE");
    // An empty expected error means that the text is not compared; the status and the remaining
    // fields are still checked.
    if (!c.error.empty()) {
      EXPECT_EQ(audit["error"], c.error);
    }
    // The issues are an empty list and not null on failure, so the status is what tells a failed
    // audit from one that found nothing.
    EXPECT_EQ(audit["issues"], json::array());
    EXPECT_EQ(audit["usage"].is_null(), !c.has_usage);
    EXPECT_EQ(audit["unobserved_provider_usage"], c.has_usage ? "OFFICIAL_USAGE_RECORDED" : "NOT_ESTIMATED");
    EXPECT_EQ(audit["candidate_findings_unbound_not_evidence"].is_null(), !c.has_candidates);
    EXPECT_EQ(audit["report_sha256"], common::sha256_hex(scene_.report));
  }
}

TEST_F(FactAuditTest, TheAdmissionAndTheDeadlineStopItBeforeAnyModelCall) {
  fake_.peer().enqueue("count", peers::ScriptedAnswer::json(200, R"({"totalTokens": 1182617})"));
  FactAuditInput over = input(deadline());
  const json refused = audit_research_facts(over);
  EXPECT_EQ(refused["error"], "RESEARCH_FACT_AUDIT_RESOURCE_BUDGET");
  EXPECT_EQ(refused["unobserved_provider_usage"], "NOT_ESTIMATED");
  // A deadline equal to the clock's start leaves no time for a review, so the time budget error
  // comes back without a model call.
  EXPECT_EQ(audit_research_facts(input(clock_start()))["error"], kReviewTimeBudget);
  EXPECT_EQ(fake_.peer().count("generate"), 0u);
  EXPECT_EQ(token_total_, 5u);
}

TEST(ApplyFactualPatchesTest, ReplacesExactlyTheFlaggedLinesKeepingTheirEnds) {
  // The report mixes line ends on purpose: CRLF after the heading, LF after the next two lines and
  // nothing after the last. A patch has to replace the text of a line and leave its end alone. The
  // escaped pipe belongs to its cell, so the table row has two cells, not three.
  const std::string report = "# Informe\r\nDura veinte años al sol.\n| A | B \\| C |\nÚltima línea sin salto";
  auto audit = [&](json issues) {
    return json{{"issues", std::move(issues)}, {"report_sha256", common::sha256_hex(report)}, {"status", "COMPLETED"}};
  };
  auto issue = [](std::string id, std::string claim, std::string replacement) {
    return json{{"claim", claim}, {"claim_id", id}, {"evidence", json::array({{{"id", "S0G0P0"}}})}, {"replacement", replacement}};
  };
  // The replacement row holds two backslashes before the pipe. They form an escaped backslash, so
  // the pipe is a real separator and the row has three cells instead of two. The two good patches
  // listed before it are not applied either.
  auto patched = apply_factual_patches(
      report, audit(json::array({issue("R+1", "Dura veinte años al sol.", "Dura diez años al sol directo."),
                                 issue("R3", "Última línea sin salto", "Última línea, corregida y sin salto"),
                                 issue("R2", "| A | B \\| C |", "| X | Y \\\\| Z |")})));
  ASSERT_FALSE(patched.has_value());
  EXPECT_EQ(patched.error(), "FACTUAL_PATCH_TABLE_SHAPE_CHANGED");

  patched = apply_factual_patches(
      report, audit(json::array({issue("R+1", "Dura veinte años al sol.", "Dura diez años al sol directo."),
                                 issue("R3", "Última línea sin salto", "Última línea, corregida y sin salto"),
                                 issue("R2", "| A | B \\| C |", "| X de más | Y \\| Z |")})));
  ASSERT_TRUE(patched.has_value()) << patched.error();
  EXPECT_EQ(patched->report,
            "# Informe\r\nDura diez años al sol directo.\n| X de más | Y \\| Z |\nÚltima línea, corregida y sin salto");
  EXPECT_EQ(patched->patched_ids, (std::vector<std::string>{"R+1", "R3", "R2"}));
  EXPECT_EQ(patched->record["original_report_preserved"], report);
  EXPECT_EQ(patched->record["before_sha256"], common::sha256_hex(report));
  EXPECT_EQ(patched->record["after_sha256"], common::sha256_hex(patched->report));
  // The hash of a patch covers the line's text without its line break.
  EXPECT_EQ(patched->record["patches"][0]["before_sha256"], common::sha256_hex("Dura veinte años al sol."));
  EXPECT_EQ(patched->record["status"], "NATIVE_BOUND_TEXT_REPAIR_NOT_PROJECT_EXECUTION");
}

TEST(ApplyFactualPatchesTest, RefusesTheWholeSetOnTheFirstBadPatch) {
  const std::string report = "# Informe\nDura veinte años al sol.\nTexto normal de la línea.\n";
  const json good{{"claim", "Dura veinte años al sol."}, {"claim_id", "R1"}, {"replacement", "Dura diez años al sol."}};
  // An empty second argument stands for the report itself; any other value records the hash of a
  // different text, as if the report had been edited since the audit.
  auto audit = [&](json issues, std::string audited = "") {
    return json{{"issues", std::move(issues)},
                {"report_sha256", common::sha256_hex(audited.empty() ? report : audited)},
                {"status", "COMPLETED"}};
  };
  // The valid patch on R1 always goes first. With an empty change the copy is identical, which
  // makes the same-line case, and a null value in the change removes that key, which makes the
  // missing-id case.
  auto changed = [&](json change) {
    json issue = good;
    if (change.is_object()) issue.merge_patch(change);
    return audit(json::array({good, issue}));
  };
  const std::string big(255'000, 'x');
  struct Case {
    const char* name;
    json audit;
    std::string code;
  };
  const std::vector<Case> cases{
      {"report edited after the audit", audit(json::array({good}), report + " "), "FACTUAL_PATCH_REPORT_CHANGED"},
      {"audit not completed", json{{"issues", json::array()}, {"report_sha256", common::sha256_hex(report)}, {"status", "UNAVAILABLE"}},
       "FACTUAL_PATCH_REPORT_CHANGED"},
      {"issues missing", json{{"report_sha256", common::sha256_hex(report)}, {"status", "COMPLETED"}},
       "FACTUAL_PATCH_ISSUES_MISSING"},
      {"id missing", changed({{"claim_id", nullptr}}), "FACTUAL_PATCH_ID_MISSING"},
      {"same line twice", changed({}), "FACTUAL_PATCH_DUPLICATE_CLAIM"},
      {"negative line", changed({{"claim_id", "R-2"}}), "FACTUAL_PATCH_ID_INVALID"},
      {"beyond 64 bits", changed({{"claim_id", "R18446744073709551616"}}), "FACTUAL_PATCH_ID_INVALID"},
      {"line absent", changed({{"claim_id", "R4"}}), "FACTUAL_PATCH_LINE_ABSENT"},
      {"claim changed", changed({{"claim_id", "R2"}}), "FACTUAL_PATCH_CLAIM_CHANGED"},
      {"replacement with a break",
       changed({{"claim_id", "R2"}, {"claim", "Texto normal de la línea."}, {"replacement", "Una\rlínea larga rota"}}),
       "FACTUAL_PATCH_REPLACEMENT_INVALID"},
  };
  for (const Case& c : cases) {
    auto patched = apply_factual_patches(report, c.audit);
    ASSERT_FALSE(patched.has_value()) << c.name;
    EXPECT_EQ(patched.error(), c.code) << c.name;
  }

  // A patch that would take the report past 262,144 bytes.
  const std::string near_limit = "Dura veinte años al sol.\n" + big + "\n";
  auto over = apply_factual_patches(
      near_limit, json{{"issues", json::array({json{{"claim", "Dura veinte años al sol."}, {"claim_id", "R0"},
                                                    {"replacement", std::string(12'000, 'y')}}})},
                       {"report_sha256", common::sha256_hex(near_limit)},
                       {"status", "COMPLETED"}});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "FACTUAL_PATCH_DOCUMENT_BOUNDARY");
}

TEST(UnconfirmedClaimsSectionTest, ListsAtMostTwelveCorrectionsOrSaysTheAuditDidNotComplete) {
  // The list holds 14 issues. The number 3 is not usable as a correction and gets the fixed
  // sentence, but it still takes one of the twelve places. That leaves ten for the extras, 0 to 9.
  json issues = json::array({{{"correction", "Dura diez años."}}, {{"correction", 3}}});
  for (int i = 0; i < 12; ++i) issues.push_back({{"correction", "extra " + std::to_string(i)}});
  const std::string listed = unconfirmed_claims_section({{"issues", issues}});
  EXPECT_TRUE(listed.starts_with("\n\n## Lo que no pude confirmar\n\nLa revisión factual dejó estas afirmaciones sin "
                                 "confirmar; trátalas con cautela:\n\n- Dura diez años.\n- Afirmación sin confirmar "
                                 "contra las fuentes leídas.\n- extra 0\n"));
  EXPECT_TRUE(listed.ends_with("- extra 9\n"));
  // An empty list alone would look like an audit without findings; the status selects the text
  // that says it did not complete.
  EXPECT_EQ(unconfirmed_claims_section({{"issues", json::array()}, {"status", "UNAVAILABLE"}}),
            "\n\n## Lo que no pude confirmar\n\nLa revisión automática de hechos no pudo completarse. El informe se "
            "basa en las páginas leídas; contrasta las cifras críticas antes de usarlo en una decisión.\n");
}

}  // namespace
}  // namespace kavro::vertex::research
