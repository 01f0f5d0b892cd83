/*
 * Composes the short chat message that accompanies a document by sending an instruction, the
 * agent's note and the document to the model. A scripted peer answers the requests and a fake
 * clock takes the waits, so retries cost no real time. The input parts are cut by characters, and
 * an answer counts only if enough text is left after trimming. Failures, short answers and stops
 * all give an empty optional, so the caller cannot tell them apart.
 */
#include "vertex/generation/document_chat_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "vertex/connection/cloud_fixture.hpp"
#include "support/fake_wait_clock.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using kavro::testing::FakeWaitClock;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A stream of one chunk that ends with STOP. Leaving tokens out gives an answer without usage,
// which one test below relies on.
peers::ScriptedAnswer answer(std::string text, std::optional<std::uint64_t> tokens = std::nullopt) {
  return peers::model_stream({peers::model_chunk({peers::text_part(std::move(text))}, "STOP", tokens)});
}

class DocumentChatMessageTest : public testing::CloudFixture {
 protected:
  std::optional<DocumentChatMessage> compose(std::string_view document = "Ventas 2025: 41 % más.",
                                             std::string_view note = "") {
    return compose_document_chat_message(cloud_, clock_, "tok-4", "gemini-3.7-flash", document, note, &stop_);
  }

  CloudConnection cloud_{settings()};
  FakeWaitClock clock_;
  std::atomic<bool> stop_{false};
};

TEST_F(DocumentChatMessageTest, SendsTheInstructionNoteAndDocumentCutByCharacters) {
  // The 13 bytes between the two sizes come from non-ASCII characters, so both the encoding and
  // the wording are pinned.
  EXPECT_EQ(kDocumentChatInstruction.size(), 720u);
  EXPECT_EQ(common::scalar_count(kDocumentChatInstruction), 707u);

  const std::string document = repeat("é", 250'000);
  const std::string note = repeat("ñ", 5'000);
  // The answer must reach sixty characters, or compose would return nothing although the request
  // was sent correctly.
  fake_.peer().enqueue("generate", answer(repeat("x", 80), 77));
  ASSERT_TRUE(compose(document, note).has_value());

  const auto sent = fake_.peer().received("generate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(peers::model_of(sent[0]), "gemini-3.7-flash");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-4");
  const json body = json::parse(sent[0].body);
  // The note is cut from 5,000 to 4,000 characters and the document from 250,000 to 200,000. Each
  // of these letters takes two bytes, so a cut by bytes would keep half as many.
  const std::string expected = std::string(kDocumentChatInstruction) + "\n\nNota final del agente:\n" +
                               repeat("ñ", 4'000) + "\n\nDocumento:\n" + repeat("é", 200'000);
  EXPECT_EQ(body["contents"], json::array({json{{"parts", json::array({json{{"text", expected}}})}, {"role", "user"}}}));
  EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW");
  EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 8'192);
  EXPECT_FALSE(body.contains("tools"));
}

TEST_F(DocumentChatMessageTest, KeepsOnlyAnAnswerOfSixtyCharactersOrMore) {
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> message;
  };
  // Length is counted after trimming and in characters: the padded case is 67 characters raw but
  // 59 trimmed, and 59 á fail although they take 118 bytes.
  const std::vector<Case> cases{
      {"59 characters", repeat("a", 59), std::nullopt},
      {"60 characters", repeat("a", 60), repeat("a", 60)},
      {"59 characters padded to more", "\n\n  " + repeat("a", 59) + "  \n\n", std::nullopt},
      {"blank lines trimmed", "\n\n" + repeat("b", 70) + "\n\n\n", repeat("b", 70)},
      {"non-ASCII counts once per character", repeat("á", 60), repeat("á", 60)},
      {"59 non-ASCII characters are not enough", repeat("á", 59), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One answer is queued per round and used up by the compose() below, also when the message is
    // rejected, so no round sees another's answer.
    fake_.peer().enqueue("generate", answer(c.content, 55));
    auto composed = compose();
    if (!c.message) {
      EXPECT_FALSE(composed.has_value());
      continue;
    }
    ASSERT_TRUE(composed.has_value());
    EXPECT_EQ(composed->message, *c.message);
    EXPECT_EQ(*composed->usage, (json{{"totalTokenCount", 55}}));
  }
  // An answer without usage gives a null usage.
  fake_.peer().enqueue("generate", answer(repeat("c", 61)));
  auto without_usage = compose();
  ASSERT_TRUE(without_usage.has_value());
  EXPECT_TRUE(without_usage->usage.is_null());
}

TEST_F(DocumentChatMessageTest, FailuresAndStopsGiveNoMessageWhileRateLimitsAreWaitedOut) {
  fake_.peer().enqueue("generate", peers::status_answer(404, "{}"));
  EXPECT_FALSE(compose().has_value());

  fake_.peer().enqueue("generate", peers::status_answer(429, "{}"));
  fake_.peer().enqueue("generate", answer(repeat("d", 64)));
  auto after_limit = compose();
  ASSERT_TRUE(after_limit.has_value());
  // The 429 is waited out once and then retried. The total also shows that the 404 before it
  // caused no wait.
  EXPECT_EQ(clock_.elapsed_ms(), 10'000);

  // Stays set to the end of the test, so the stop check has to come last. The unchanged request
  // count shows that nothing was sent.
  stop_ = true;
  const std::size_t before = fake_.peer().count("generate");
  EXPECT_FALSE(compose().has_value());
  EXPECT_EQ(fake_.peer().count("generate"), before);
}

TEST_F(DocumentChatMessageTest, TheFakePicksTheSynthesisAnswerByItsInstruction) {
  // Another call's answer waits in the plain queue; the synthesis takes the one meant for it.
  fake_.peer().enqueue("generate", answer("respuesta de otra llamada"));
  // The matched answer is queued second, so plain queue order would hand out the other one, whose
  // 25 characters are too short to give a message.
  fake_.peer().enqueue_matching("generate", peers::body_contains("Escribe el mensaje de chat"),
                                answer("**Ventas** al alza: un 41 % más que en 2024, con margen estable y buen ritmo."));
  auto composed = compose();
  ASSERT_TRUE(composed.has_value());
  EXPECT_EQ(composed->message, "**Ventas** al alza: un 41 % más que en 2024, con margen estable y buen ritmo.");
}

}  // namespace
}  // namespace kavro::vertex
