// The records a turn leaves: failure texts, screened errors, the activity entry, the context
// size after a turn and the removal of delivered steering messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vertex/pipeline/turn_preparation.hpp"
#include "vertex/pipeline/turn_record.hpp"

namespace kavro::vertex::pipeline {
namespace {

using nlohmann::json;

TEST(TurnRecordTest, AFailedTurnShowsTheStopTextOrTheFailureTextWithoutCredentials) {
  EXPECT_EQ(failure_content(TurnEnd::Stopped, "Generación detenida; el proveedor puede contabilizar el uso ya procesado."),
            "Me detuve aquí, como pediste. Lo que ya hice se conserva; dime «continúa» si quieres que siga.");
  EXPECT_EQ(failure_content(TurnEnd::Stopped, "Error omitido"), kStopText);
  EXPECT_EQ(failure_content(TurnEnd::Failed, "HTTP 429"),
            "No pude terminar esto: HTTP 429\n\nLo que ya hice se conserva. Escribe «continúa» cuando quieras y "
            "retomo sin repetir nada.");
  EXPECT_EQ(failure_content(TurnEnd::Failed, "Servicio detenido"),
            "No pude terminar esto: Servicio detenido\n\nLo que ya hice se conserva. Escribe «continúa» cuando quieras "
            "y retomo sin repetir nada.");
  const std::string leaked[] = {"respuesta: {\"access_token\":\"ya29.x\"}", "Authorization: Bearer abc",
                                "-----BEGIN PRIVATE KEY-----"};
  for (const std::string& error : leaked) EXPECT_EQ(screened_error_text(error), kScreenedErrorText) << error;
  EXPECT_EQ(screened_error_text("Conexión interrumpida"), "Conexión interrumpida");
}

TEST(TurnRecordTest, OnlyAStopKeepsTheWordsItStreamedAndMarksThem) {
  struct Case {
    TurnEnd end;
    std::string_view kept;
    std::string content;
    bool marked;
  };
  const std::string stopped = "Generación detenida; el proveedor puede contabilizar el uso ya procesado.";
  const Case cases[] = {
      {TurnEnd::Stopped, "Había una vez un faro ", "Había una vez un faro ", true},
      {TurnEnd::Stopped, "", std::string(kStopText), false},
      // a failure never passes words off as its answer
      {TurnEnd::Failed, "Había una vez", failure_content(TurnEnd::Failed, stopped), false},
  };
  for (const Case& c : cases) {
    FailureRecordInputs inputs;
    inputs.error = stopped;
    inputs.end = c.end;
    inputs.kept_words = c.kept;
    const json record = failure_record(inputs);
    EXPECT_EQ(record["content"], c.content) << c.kept;
    EXPECT_EQ(record.contains("stopped"), c.marked) << c.kept;
    if (c.marked) {
      EXPECT_EQ(record["stopped"], true);
    }
    EXPECT_EQ(record["error"], stopped);
    EXPECT_EQ(record["role"], "assistant");
    EXPECT_EQ(record["verification"], "PARTIAL_OBSERVED_FAILURE");
  }
}

TEST(TurnRecordTest, TheActivityEntryCarriesTheRecordsMetadataOrTheError) {
  const json record{{"model", "gemini-3.7-flash"}, {"usage", {{"totalTokenCount", 5}}}, {"content", "x"}};
  EXPECT_EQ(inference_event("c1", 12, &record, nullptr, 99).dump(),
            R"({"conversation":"c1","duration_ms":12,"error":null,"event":"inference","metadata":{"chunks":null,)"
            R"("model":"gemini-3.7-flash","model_version":null,"usage":{"totalTokenCount":5}},"status":"GENERATED_UNVERIFIED","time":99})");
  const std::string error = "HTTP 429";
  EXPECT_EQ(inference_event("c1", 3, nullptr, &error, 7).dump(),
            R"({"conversation":"c1","duration_ms":3,"error":"HTTP 429","event":"inference","metadata":null,)"
            R"("status":"ERROR_NO_AUTO_RETRY","time":7})");
}

TEST(TurnRecordTest, TheContextSizeComesFromTheUsageElseTheOfficialCount) {
  struct Case {
    json record;
    std::uint64_t context_tokens;
  };
  const Case cases[] = {
      {json{{"usage", {{"promptTokenCount", 1200}, {"candidatesTokenCount", 300}}}, {"official_context_tokens", 5}}, 1500},
      {json{{"official_context_tokens", 900}}, 900},
      {json{{"usage", {{"promptTokenCount", 12.0}, {"candidatesTokenCount", -3}}}, {"official_context_tokens", 40}}, 40},
      {json::object(), 0},
  };
  for (const Case& c : cases) {
    records::Conversation chat;
    chat.context_tokens = 77;
    apply_turn_accounting(chat, c.record);
    EXPECT_EQ(chat.context_tokens, c.context_tokens) << c.record.dump();
    EXPECT_TRUE(chat.summary.empty());
  }
  records::Conversation chat;
  for (int i = 0; i < 5; ++i) chat.messages.emplace_back(json{{"role", "user"}});
  apply_turn_accounting(chat, json{{"automatic_compaction", {{"summary", "resumen"}, {"source_hash", 4}}}});
  EXPECT_EQ(chat.summary, "resumen");
  EXPECT_EQ(chat.compacted, 3u);
  EXPECT_EQ(chat.summary_hash, "");
}

TEST(TurnRecordTest, ADeliveredNoteRemovesOnlyItsNewestSteeringMessage) {
  records::Conversation chat;
  for (json m : {json{{"content", "más corto"}, {"steer", true}, {"n", 1}}, json{{"content", "más corto"}, {"n", 2}},
                 json{{"content", "más corto"}, {"steer", true}, {"n", 3}}, json{{"content", "otro"}, {"n", 4}}}) {
    chat.messages.emplace_back(std::move(m));
  }
  remove_steering_message(chat, "más corto");
  ASSERT_EQ(chat.messages.size(), 3u);
  EXPECT_EQ(chat.messages[0].get()["n"], 1);
  EXPECT_EQ(chat.messages[1].get()["n"], 2);
  EXPECT_EQ(chat.messages[2].get()["n"], 4);
  remove_steering_message(chat, "nadie");
  EXPECT_EQ(chat.messages.size(), 3u);
}

TEST(TurnRecordTest, TheRequestSizeIsTheLengthOfEachContentsCompactText) {
  const json contents = json::array(
      {json{{"parts", {{{"text", "línea\n\"citada\" \u0001 ñ 😀"}}}}, {"role", "user"}},
       json{{"parts", {{{"text", "ok"}, {"n", 1.5}, {"m", -3}, {"big", 18446744073709551615u}, {"none", nullptr}}}}, {"role", "model"}},
       json::object(), json::array()});
  std::uint64_t expected = 0;
  for (const json& content : contents) expected += content.dump().size();
  EXPECT_EQ(request_contents_size(contents), expected);
  EXPECT_EQ(request_contents_size(json::array()), 0u);
}

// The size is counted without writing the text; it stays the library's own for texts that are
// not UTF-8 (written with replacement characters), escapes in keys, long texts and numbers of
// every form.
TEST(TurnRecordTest, TheRequestSizeMatchesTheLibrarysTextForEveryKindOfValue) {
  const std::string long_text = std::string(1'000, 'a') + "\"\\\x1f\x7f é\t" + std::string(37, 'b');
  const json contents = json::array(
      {json{{"parts", {{{"text", long_text}}, {{"text", "roto \xff\xc3 y \xed\xa0\x80 fin"}}}}, {"role", "user"}},
       json{{"k\"e\ny", {true, false, 0.1, 1e16, -2.5e-7, 0, -1, json::object(), json::array()}}, {"\xc3", "x"}},
       json("sola"), json(3)});
  std::uint64_t expected = 0;
  for (const json& content : contents) expected += content.dump(-1, ' ', false, json::error_handler_t::replace).size();
  EXPECT_EQ(request_contents_size(contents), expected);
}

}  // namespace
}  // namespace kavro::vertex::pipeline
