/*
 * Pins the exact JSON and the Spanish wording that the message builders produce for a turn's
 * events. Two tables pair a builder's result with its expected text, so a changed key, accent or
 * plural shows up as a string difference. The last case covers model_text_narration, which turns
 * free model text into a line fit to show, or into nothing. The builders are called directly, with
 * no channel or shared state between them.
 */
#include "vertex/events/turn_event_messages.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/utf8.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// nlohmann::json keeps object keys in a sorted map, so dump() gives one fixed text whatever order
// a builder inserts them in. The plan row shows it: status is given before content and comes out
// after it.
TEST(TurnEventMessagesTest, EachKindIsWrittenWithItsKeysInByteOrder) {
  // Empty strings are deliberate inputs: the text and stream_replace keys must still be written
  // when their value is empty.
  const std::vector<std::pair<json, std::string>> cases{
      {text_message(""), R"({"text":""})"},
      {stream_reset_message(), R"({"stream_reset":true})"},
      {stream_replace_message(""), R"({"stream_replace":""})"},
      {status_message(kStageThinking), R"({"kind":"status","stage":"Pensando"})"},
      {narration_message("Leo"), R"({"kind":"narration","stage":"Leo"})"},
      {stage_message(kStageCountingContext), R"({"stage":"Contando contexto"})"},
      {operation_status_message(kStageReadingSource, "web_read"),
       R"({"capability":"web_read","kind":"status","stage":"Leyendo la fuente"})"},
      {step_message("Leí a.txt", "op-1", "COMPLETED"),
       R"({"kind":"step","operation_id":"op-1","operation_status":"COMPLETED","stage":"Leí a.txt"})"},
      {plan_message(json::array({json{{"status", "pending"}, {"content", "A"}}})),
       R"({"plan":[{"content":"A","status":"pending"}]})"},
      {usage_message(1234), R"({"usage":1234})"},
      {media_message(json{{"path", "m.png"}, {"kind", "image"}}), R"({"media":{"kind":"image","path":"m.png"}})"},
      {document_start_message("document-1", "Informe"), R"({"document_start":{"id":"document-1","title":"Informe"}})"},
      {document_delta_message("document-1", "Hola"), R"({"document_delta":{"id":"document-1","text":"Hola"}})"},
      {document_reset_message("document-1"), R"({"document_reset":{"id":"document-1"}})"},
      {document_done_message("research-9", "Informe", "Todo", "ab12"),
       R"({"document_done":{"id":"research-9","sha256":"ab12","text":"Todo","title":"Informe"}})"},
      {document_failed_message("document-1"), R"({"document_failed":{"id":"document-1"}})"},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(message.dump(), expected);
  // The dump of 5 looks the same for signed and unsigned numbers, so the stored type needs its own
  // check.
  EXPECT_TRUE(usage_message(5)["usage"].is_number_unsigned());
}

TEST(TurnEventMessagesTest, ComposedProgressLinesFollowTheirNumbers) {
  // Counts of one have their own wording: recalled_memories_stage(1) drops the number altogether,
  // while research_searched_stage picks the singular or plural of each noun from its own argument,
  // as in 1 ángulo and 1 fuente against 3 ángulos and 12 fuentes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {recalled_memories_stage(1), "Recordé algo de otra conversación"},
      {recalled_memories_stage(3), "Recordé 3 cosas de otras conversaciones"},
      {searching_stage("precio del cobre"), "Buscando: precio del cobre"},
      {candidates_found_stage(7),
       "Encontré 7 fuentes candidatas. Leo las más pertinentes y sigo con otras si algún sitio bloquea la lectura."},
      {reading_domains_stage({"a.example", "b.example"}), "Leyendo a.example, b.example"},
      {skill_saved_stage("revisión"), "Guardé la skill «revisión» para reutilizarla."},
      {writing_document_stage("Plan"), "Escribiendo «Plan»"},
      {video_waiting_stage(40), "Creando el video… 40 s"},
      {research_searched_stage(1, 1),
       "Busqué desde 1 ángulo y encontré 1 fuente. Leo las más sólidas y sigo con otras si algún sitio no deja leer."},
      {research_searched_stage(3, 12),
       "Busqué desde 3 ángulos y encontré 12 fuentes. Leo las más sólidas y sigo con otras si algún sitio no deja leer."},
      {designing_section_stage(2, 5, "Método"), "Escribiendo 2 de 5: Método"},
      {specialist_stage("critic", "Límite de operaciones del especialista alcanzado"),
       "Especialista critic: Límite de operaciones del especialista alcanzado"},
      {rate_limited_stage(120), "Google limitó las peticiones. Reintento en 120 s"},
  };
  for (const auto& [stage, expected] : cases) EXPECT_EQ(stage, expected);
}

TEST(TurnEventMessagesTest, ModelTextNarrationIsTrimmedAndCutByCharacters) {
  // The no-break space U+00A0 counts as blank too, though it takes two bytes in UTF-8 and a trim
  // limited to ASCII would leave it. Text with nothing left gives nullopt rather than an empty
  // line.
  EXPECT_EQ(model_text_narration(" \n\t\u00a0"), std::nullopt);
  EXPECT_EQ(model_text_narration("\n  Reviso los datos.  \n"), "Reviso los datos.");
  std::string long_text;
  // Each é is two bytes, so the input is 1,600 characters and 3,200 bytes, over the limit by
  // either measure.
  for (int i = 0; i < 1'600; ++i) long_text += "é";
  const auto cut = model_text_narration(long_text);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(common::scalar_count(*cut), 1'500u);
  // 1,500 characters of two bytes each. A cut at 1,500 bytes would keep just 750 characters, and
  // one at an odd byte would split an é.
  EXPECT_EQ(cut->size(), 3'000u);
}

}  // namespace
}  // namespace kavro::vertex
