// The checks between a candidate final answer and its delivery: diffs bound to the changes the
// agent really made, with two repair rounds before a partial answer, and the managed report
// written again from the final text.
#include "vertex/engine/answer_acceptance.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "flow_control/adaptive_missions.hpp"
#include "vertex/engine/turn_fixture.hpp"

namespace kavro::vertex::testing {
namespace {

using AnswerAcceptanceTest = TurnFixture;

// No script in these tests writes otro.txt, so this diff never matches a real change. The same
// text serves both the refusal test and the read-only test, which leaves the earlier write as the
// deciding difference.
const std::string kForeignDiff = "Cambié otro archivo:\n```diff\n+++ otro.txt\n+x\n```\n";

// The scripted turn writes nuevo.txt, then answers with a diff that names the same path and the
// same added line.
TEST_F(AnswerAcceptanceTest, ADiffOfARealChangeIsBoundToIt) {
  grant(agent::Mode::Automatic);
  user_says("Crea nuevo.txt con un saludo");
  answer(model_turn({call_part("kavro_operation", {{"capability", "write_file"}, {"path", "nuevo.txt"}, {"text", "hola\n"}})}));
  answer(model_turn({text_part("Creado:\n```diff\n+++ nuevo.txt\n+hola\n```\n")}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ((*result)["operations"].size(), 1u);
  // On a non-const json a missing key is inserted as null, so an absent binding fails the
  // is_object assertion with the dump instead of throwing.
  const json& binding = (*result)["native_diff_binding"];
  ASSERT_TRUE(binding.is_object()) << result->dump();
  EXPECT_EQ(binding["source_operations"], json::array({(*result)["operations"][0]["id"]}));
  const std::string bound = (*result)["content"];
  // The digest is compared with the delivered content, not with the model's raw text, so it must
  // be taken after any change that binding makes to the answer.
  EXPECT_EQ(binding["final_sha256"], common::sha256_hex(bound));
  EXPECT_EQ((*result)["parts"], json::array({json{{"text", bound}}}));
  EXPECT_FALSE(result->contains("diff_binding_error"));
  // One request for the tool call and one for the answer: an accepted diff costs no repair round.
  EXPECT_EQ(generate_bodies().size(), 2u);
}

TEST_F(AnswerAcceptanceTest, ADiffOfNoRealChangeGoesBackTwiceThenIsDeliveredAsPartial) {
  grant(agent::Mode::Automatic);
  user_says("Crea nuevo.txt con un saludo");
  answer(model_turn({call_part("kavro_operation", {{"capability", "write_file"}, {"path", "nuevo.txt"}, {"text", "hola\n"}})}));
  // One candidate plus two repairs, all with the same wrong diff. With the tool call that makes
  // the four requests asserted below.
  for (int i = 0; i < 3; ++i) answer(model_turn({text_part(kForeignDiff)}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  // The same wording must appear in the result's error and inside each repair request, so it is
  // built once.
  const std::string refusal = "NATIVE_DIFF_BINDING: no existe cambio nativo verificado para otro.txt; usa las rutas y diffs observados";
  EXPECT_EQ((*result)["verification"], "PARTIAL_NATIVE_DIFF_EVIDENCE");
  EXPECT_EQ((*result)["diff_binding_error"], refusal);
  EXPECT_EQ((*result)["content"], kForeignDiff);

  const auto bodies = generate_bodies();
  ASSERT_EQ(bodies.size(), 4u);
  // Bodies 0 and 1 precede any refused text. Bodies 2 and 3 each follow a refusal and must end
  // with the refused draft as the model's turn, then the reason as the user's.
  for (std::size_t round : {2u, 3u}) {
    const json& contents = bodies[round]["contents"];
    EXPECT_EQ(contents[contents.size() - 2], (json{{"role", "model"}, {"parts", {{{"text", kForeignDiff}}}}}));
    EXPECT_EQ(contents.back(), (json{{"role", "user"},
                                     {"parts", {{{"text", "El control nativo rechazó el diff del informe: " + refusal +
                                                               ". Usa únicamente observed_diff de los recibos; no "
                                                               "reconstruyas cambios. Conserva la explicación y los "
                                                               "resultados reales."}}}}}));
  }
}

TEST_F(AnswerAcceptanceTest, WithoutAFileWrittenNoDiffIsChecked) {
  grant(agent::Mode::Automatic);
  user_says("Lee notas.txt");
  answer(model_turn({call_part("kavro_operation", {{"capability", "read_file"}, {"path", "notas.txt"}})}));
  answer(model_turn({text_part(kForeignDiff)}));
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["content"], kForeignDiff);
  EXPECT_FALSE(result->contains("native_diff_binding"));
  // Another verification value would be acceptable here; only the diff one is excluded. Testing
  // contains first keeps operator[] from inserting the key.
  EXPECT_FALSE(result->contains("verification") && (*result)["verification"] == "PARTIAL_NATIVE_DIFF_EVIDENCE");
  EXPECT_EQ(generate_bodies().size(), 2u);
}

// Calls the acceptance step directly on a prepared round result, without running a whole turn.
TEST_F(AnswerAcceptanceTest, AnAttachedReportIsWrittenAgainOrTheTurnEndsPartial) {
  struct Case {
    const char* name;
    json content;
    bool with_mission;
    // An empty string has two effects: it makes the loop block the storage folder, and it asks
    // only for some non-empty error. Other text would be compared exactly.
    const char* artifact_error;  // null when the answer is delivered
  };
  // The blocked storage case stays last because storage_root is not restored after it; a case
  // added behind it would inherit the unusable folder.
  const std::vector<Case> cases{
      {"no mission: nothing to write", "# Informe\n\nTexto.", false, nullptr},
      {"written again", "# Informe\n\nTexto del informe final.", true, nullptr},
      // The private folder is a plain file: the report cannot be written.
      {"storage unusable", "# Informe\n\nTexto del informe final.", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> mission;
    if (c.with_mission) {
      auto started = flow_control::adaptive_mission_start(*runtime_, "chat-1", std::string("Informe ") + c.name);
      ASSERT_TRUE(started.has_value()) << started.error();
      mission = *started;
    }
    // The inputs hold a pointer to this iteration's optional, so it is set again for each case,
    // even when the optional is empty.
    inputs_.adaptive_mission = &mission;
    const std::filesystem::path blocked = private_.path() / "archivo";
    if (c.artifact_error != nullptr && *c.artifact_error == '\0') {
      kavro::testing::write_file(blocked, "x");
      inputs_.storage_root = blocked;
    }
    TurnState state(inputs_);
    // The digest "viejo" marks the earlier report; its replacement shows that the file was written
    // again.
    state.round.round_result = json{{"content", c.content}, {"generated_artifact", {{"sha256", "viejo"}}}};
    TurnResult end;
    const AcceptanceNext next = accept_candidate_answer(state, end);
    if (c.artifact_error == nullptr) {
      EXPECT_EQ(next, AcceptanceNext::deliver);
      EXPECT_TRUE(state.round.round_result["generated_artifact"].is_object());
      if (c.with_mission) {
        EXPECT_NE(state.round.round_result["generated_artifact"]["sha256"], "viejo");
      }
    } else {
      ASSERT_EQ(next, AcceptanceNext::end);
      ASSERT_TRUE(end.has_value());
      // The old receipt must go, since it would describe a file that does not hold the final text.
      EXPECT_FALSE(end->contains("generated_artifact"));
      EXPECT_EQ((*end)["verification"], "PARTIAL_MANAGED_ARTIFACT");
      if (*c.artifact_error != '\0') {
        EXPECT_EQ((*end)["artifact_error"], c.artifact_error);
      } else {
        EXPECT_FALSE((*end)["artifact_error"].get<std::string>().empty());
      }
      EXPECT_EQ((*end)["operations"], json::array());
      EXPECT_TRUE((*end)["grounding"].is_array());
    }
    // Closes the mission in the shared chat, so the next case does not start with this one still
    // open.
    if (mission) {
      (void)flow_control::adaptive_mission_complete(*runtime_, "chat-1", *mission, "", "CANCELLED", std::nullopt);
    }
  }
}

}  // namespace
}  // namespace kavro::vertex::testing
