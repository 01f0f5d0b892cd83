// The request classifiers over a table of messages: Spanish and English, depth markers and
// their windows, suppressors, code, media with and without attachments, and the size limits.
#include "gateway/router/classify.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/unicode_case.hpp"

namespace kavro::gateway::router {
namespace {

// What a row of the tables states outright. The thinking level, the model and the high-risk reason
// are not listed, since expect_row_members derives them from the task and the depth.
struct Expected {
  Task task;
  // The depth's enum name rather than its value, so that a mismatch prints as readable text.
  std::string_view depth;
  bool research;
};

struct Case {
  std::string text;
  std::uint64_t attachments;
  std::uint64_t context_tokens;
  Expected expected;
};

// Repeats whole units, so a multi-byte character is never cut: 40 times "ñ" is 40 characters in 80
// bytes. A count of zero or less gives an empty text.
std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

// The thinking level, model and reason that go with each row of the decision.
void expect_row_members(const Classification& decided, const std::string& label) {
  const std::string_view depth = records::enum_name(decided.depth);
  const std::string_view thinking = records::enum_name(decided.thinking);
  // Tested before the depth, because a high-risk task also has depth ADVANCED and would otherwise
  // fall to the last branch, which expects MEDIUM thinking and another model.
  if (decided.task == Task::HIGH_RISK) {
    EXPECT_EQ(depth, "ADVANCED") << label;
    EXPECT_EQ(thinking, "HIGH") << label;
    EXPECT_EQ(decided.model.view(), "gemini-3.1-pro-preview") << label;
    EXPECT_EQ(decided.reason.view(), "El objetivo tiene consecuencias altas; priorizo la máxima deliberación.") << label;
  } else if (depth == "DIRECT") {
    EXPECT_EQ(thinking, "MINIMAL") << label;
    EXPECT_EQ(decided.model.view(), "gemini-3.5-flash-lite") << label;
  } else if (depth == "CONVERSATION") {
    // An image edit lands here too: the table gives it depth CONVERSATION, so it shares the
    // thinking level and the model of plain conversation.
    EXPECT_EQ(thinking, "LOW") << label;
    EXPECT_EQ(decided.model.view(), "gemini-3.7-flash") << label;
  } else {
    // Reached in the tables by DETAILED, ADVANCED and DEEP_RESEARCH, which share one thinking
    // level and model and differ only in depth, research and reason.
    EXPECT_EQ(thinking, "MEDIUM") << label;
    EXPECT_EQ(decided.model.view(), "gemini-3.7-flash") << label;
  }
}

// Many rows come in pairs that differ by as little as possible, to hold a limit from both sides.
// "exhaustivamente y informes" is deep research, while four more bytes, "con ", put the stem out
// of the marker's reach and leave DETAILED. When a keyword or a window changes, look at both rows
// of a pair, since one alone does not show where the limit lies.
TEST(Classify, MessagesTable) {
  // 41 characters, one more than the longest text still answered as DIRECT; without its question
  // mark it has 40. The limit counts characters after trimming, so Unicode blanks around the 40
  // change nothing.
  const std::string forty_one = "What is the capital city of France, then?";
  const std::string forty = "What is the capital city of France, then";
  // Numeric limits are held at their last and first value: 32,000 context tokens stay DIRECT and
  // 32,001 give DETAILED; 1,800 characters stay CONVERSATION and 1,801 give DETAILED. Among the
  // task rows, "debug the code" is DEBUGGING although it also holds "code", so the order of the
  // keyword tests is part of the result. Research is decided apart from the task: "delete
  // production: research it in depth" is high risk and still has research set.
  const Case cases[] = {
      // Empty and short texts; the context and attachment thresholds.
      {"", 0, 0, {Task::CONVERSATION, "DIRECT", false}},
      {"", 1, 0, {Task::CONVERSATION, "DETAILED", false}},
      {"", 0, 32'001, {Task::CONVERSATION, "DETAILED", false}},
      {"", 0, 32'000, {Task::CONVERSATION, "DIRECT", false}},
      {"hola", 0, 0, {Task::CONVERSATION, "DIRECT", false}},
      {" \t\n   ", 0, 0, {Task::CONVERSATION, "DIRECT", false}},
      {forty, 0, 0, {Task::CONVERSATION, "DIRECT", false}},
      {"\u3000 " + forty + " \u00a0\u2029", 0, 0, {Task::CONVERSATION, "DIRECT", false}},  // trimmed
      {forty_one, 0, 0, {Task::CONVERSATION, "CONVERSATION", false}},
      {repeat("ñ", 40), 0, 0, {Task::CONVERSATION, "DIRECT", false}},  // 40 characters in 80 bytes
      {repeat("ñ", 41), 0, 0, {Task::CONVERSATION, "CONVERSATION", false}},
      {std::string(1'800, 'x'), 0, 0, {Task::CONVERSATION, "CONVERSATION", false}},
      {std::string(1'801, 'x'), 0, 0, {Task::CONVERSATION, "DETAILED", false}},
      // Media: never direct; with an attachment, an image edit.
      {"Quiero ver un video de gatos esta noche!", 0, 0, {Task::CONVERSATION, "CONVERSATION", false}},
      {"Quiero ver un video de gatos esta noche!", 1, 0, {Task::CONVERSATION, "CONVERSATION", false}},
      {"Crea una imagen de un gato", 2, 0, {Task::CONVERSATION, "CONVERSATION", false}},
      {"Resume este informe y la foto", 1, 0, {Task::SUMMARY, "DETAILED", false}},  // a stem: no image row
      {"Corrige la foto", 1, 0, {Task::CONVERSATION, "ADVANCED", false}},           // advanced: no image row
      // Research detection, explicit and through the window around a depth marker.
      {"Investigación profunda: el mercado del litio", 0, 0, {Task::RESEARCH, "DEEP_RESEARCH", true}},
      {"Investigación profunda: el mercado del litio no uses la web", 0, 0, {Task::RESEARCH, "DEEP_RESEARCH", false}},
      {"haz un análisis a fondo", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"análisis", 0, 0, {Task::CONVERSATION, "DETAILED", false}},
      {"deep research on batteries", 0, 0, {Task::RESEARCH, "DEEP_RESEARCH", true}},
      {"Deep Research on batteries, do not browse", 0, 0, {Task::RESEARCH, "DEEP_RESEARCH", false}},
      {"an in-depth analysis of solar panels", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"write a report in depth about tides", 0, 0, {Task::WRITING, "DEEP_RESEARCH", true}},
      {"INVESTIGACIÓN EXHAUSTIVA del sector", 0, 0, {Task::RESEARCH, "DEEP_RESEARCH", true}},
      {"pesquisa profunda sobre energia", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"pesquisa aprofundada sobre energia", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"Faça uma pesquisa aprofundada sobre energia", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"uma pesquisa a fundo sobre energia", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"aprofunda informe", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},  // 9 bytes: a marker
      {"aprofund informe", 0, 0, {Task::CONVERSATION, "DETAILED", false}},       // 8 bytes: no marker
      {"informe sobre el mercado global del cobre profundo", 0, 0, {Task::CONVERSATION, "DETAILED", false}},
      {"un informe muy profundo", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"exhaustivamente y con informes", 0, 0, {Task::CONVERSATION, "DETAILED", false}},
      {"exhaustivamente y informes", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"exhaustiv informe", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},  // 9 bytes: a marker
      {"exhausti informe", 0, 0, {Task::CONVERSATION, "DETAILED", false}},       // 8 bytes: none
      {"profund informe", 0, 0, {Task::CONVERSATION, "DEEP_RESEARCH", true}},    // 7 bytes: a marker
      {"profun informe", 0, 0, {Task::CONVERSATION, "DETAILED", false}},
      {"the research within depth", 0, 0, {Task::RESEARCH, "DETAILED", false}},  // "within depth" is no marker
      {"the report", 0, 0, {Task::CONVERSATION, "DIRECT", false}},
      {"the report is late", 0, 0, {Task::CONVERSATION, "DETAILED", false}},
      // Task keywords: no word boundaries, tested in order.
      {"delete production data now", 0, 0, {Task::HIGH_RISK, "ADVANCED", false}},
      {"delete production: research it in depth", 0, 0, {Task::HIGH_RISK, "ADVANCED", true}},
      {"configura iam roles", 0, 0, {Task::HIGH_RISK, "ADVANCED", false}},
      {"configura el iam", 0, 0, {Task::CONVERSATION, "DIRECT", false}},
      {"corrige este párrafo", 0, 0, {Task::CONVERSATION, "ADVANCED", false}},
      {"codec", 0, 0, {Task::CODE, "DETAILED", false}},
      {"debug the code", 0, 0, {Task::DEBUGGING, "ADVANCED", false}},
      {"execute command to write a file", 0, 0, {Task::TOOLS, "DIRECT", false}},
      {"escribe una función en TypeScript que ordene fechas", 0, 0, {Task::CODE, "DETAILED", false}},
      {"def main():\n    print('hola')", 0, 0, {Task::CODE, "DETAILED", false}},
      {"image: describe esto", 0, 0, {Task::MULTIMODAL, "DIRECT", false}},
      {"Planifica la misión de mañana", 0, 0, {Task::PLANNING, "DETAILED", false}},
      {"Extrae los datos en JSON", 0, 0, {Task::EXTRACTION, "DETAILED", false}},
      {"traduce esto al inglés", 0, 0, {Task::TRANSLATION, "DIRECT", false}},
      {"demuestra que la raíz de dos es irracional", 0, 0, {Task::REASONING, "ADVANCED", false}},
      {"Summarize this thread for me, please, in two lines", 0, 0, {Task::SUMMARY, "CONVERSATION", false}},
      {"Redacta un correo", 0, 0, {Task::WRITING, "DIRECT", false}},
  };
  for (const auto& c : cases) {
    // Cut by bytes, so a label may end inside a character; it serves only to name the row in a
    // failure.
    const std::string label = c.text.substr(0, 60);
    const Classification decided = classify(c.text, c.attachments, c.context_tokens);
    // Expectations rather than assertions, so one wrong row does not hide those after it.
    EXPECT_EQ(decided.task, c.expected.task) << label;
    EXPECT_EQ(records::enum_name(decided.depth), c.expected.depth) << label;
    EXPECT_EQ(decided.research, c.expected.research) << label;
    expect_row_members(decided, label);
    // The task must come from the text alone: this call gets neither attachments nor context size,
    // yet has to agree with classify for each row.
    EXPECT_EQ(classify_task_keywords(c.text), c.expected.task) << label;
  }
}

// The reason is what sets an image edit apart from a conversation, as both have the same depth,
// thinking level and model. The texts are compared whole, so a change of wording has to be made
// here as well.
TEST(Classify, EachRowGivesItsReason) {
  const struct {
    std::string_view text;
    std::uint64_t attachments;
    std::string_view reason;
  } cases[] = {
      {"borrar producción", 0, "El objetivo tiene consecuencias altas; priorizo la máxima deliberación."},
      {"Crea una imagen de un gato", 1,
       "Editar una imagen adjunta no requiere deliberar: pensar de más con una imagen agota el tiempo de "
       "respuesta."},
      {"corrige", 0,
       "El objetivo requiere contrastar evidencia o resolver varias dependencias; priorizo capacidad con "
       "respuesta ágil."},
      {"análisis", 0,
       "La solicitud requiere análisis de contenido o fuentes; asigno un equilibrio de capacidad y consumo."},
      {"", 0,
       "La solicitud es directa; evito planificación y deliberación innecesarias para reducir consumo y espera."},
      {"Quiero ver un video de gatos esta noche!", 0, "Es una conversación; respondo con buen criterio y sin esperas."},
  };
  // The context size stays 0 so that only the text and the attachments choose the row.
  for (const auto& c : cases) EXPECT_EQ(classify(c.text, c.attachments, 0).reason.view(), c.reason) << c.text;
}

TEST(Classify, MediaWordsAreSoughtInTheLoweredText) {
  EXPECT_TRUE(contains_media_words("dibuja un póster"));
  EXPECT_TRUE(contains_media_words("draw me"));
  EXPECT_FALSE(contains_media_words("draw"));  // "draw " keeps its blank
  EXPECT_FALSE(contains_media_words("PHOTO"));  // the caller lowers first
  EXPECT_FALSE(contains_media_words(""));
}

// The decision read from a message as it stands is the one from its lower case, which a caller
// may hold already: capitals, Latin-1 capitals, characters beyond Latin-1 whose lower case holds
// a keyword's letters (the Kelvin sign lowers to "k"), markers in long texts, more markers than
// the scan marks, ill-formed bytes beside a marker.
TEST(Classify, AMessageInAnyCaseIsDecidedAsItsLowerCase) {
  // 40 units of 22 bytes make 880 bytes. Around "un INFORME muy PROFUNDO" they only move the pair
  // deep into a long text, which stays deep research; between "INFORME" and "A FONDO" they put the
  // marker out of reach, which leaves DETAILED.
  const std::string filler = repeat("el mercado del cobre, ", 40);
  // The rows with 70 markers hold both outcomes of a scan that could not mark them all. In the
  // first the stem follows the last marker, so stopping at the early ones would miss it. In the
  // second 34 bytes part the stem from the nearest marker, so having many markers must not by
  // itself make the message deep research.
  const struct {
    std::string text;
    Expected expected;
  } cases[] = {
      {"HAZ UN ANÁLISIS A FONDO", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"Investigación PROFUNDA del litio", {Task::RESEARCH, "DEEP_RESEARCH", true}},
      {"ANÁLISIS DEL ÁRBOL", {Task::CONVERSATION, "DETAILED", false}},
      {"INVESTIGACIÓN EXHAUSTIVA", {Task::RESEARCH, "DEEP_RESEARCH", true}},
      {"An IN-DEPTH REPORT on tides", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"STAC\u212A TRACE in the log", {Task::DEBUGGING, "ADVANCED", false}},
      {"\u0130nforme a fondo", {Task::CONVERSATION, "DETAILED", false}},  // "i̇nforme": no stem
      {"Σ INFORME A FONDO Σ", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {filler + "un INFORME muy PROFUNDO " + filler, {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {filler + "INFORME " + filler + "A FONDO", {Task::CONVERSATION, "DETAILED", false}},
      {repeat("Profundo y ", 70) + "REPORTE", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"un INFORME" + repeat(" de la casa", 3) + " " + repeat("Profundo y ", 70) + "sin más",
       {Task::CONVERSATION, "DETAILED", false}},
      {"INFORME \xff A FONDO", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"INFORME \xc3 A FONDO", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
      {"\x81PROFUNDO informe", {Task::CONVERSATION, "DEEP_RESEARCH", true}},
  };
  for (const auto& c : cases) {
    const std::string label = c.text.substr(0, 60);
    const Classification read = classify(c.text, 1, 0);
    // Compares whole classifications, model and reason included, between reading the text as it
    // stands and being given its lower case. The fixed expectations below catch the case where
    // both go wrong alike.
    EXPECT_EQ(read, classify(c.text, common::lower_case_unicode(c.text), 1, 0)) << label;
    EXPECT_EQ(read.task, c.expected.task) << label;
    EXPECT_EQ(records::enum_name(read.depth), c.expected.depth) << label;
    EXPECT_EQ(read.research, c.expected.research) << label;
    EXPECT_EQ(classify_task_keywords(c.text), c.expected.task) << label;
  }
}

}  // namespace
}  // namespace kavro::gateway::router
