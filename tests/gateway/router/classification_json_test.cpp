// The classification's JSON forms: its text written straight from the struct is, byte for byte,
// the dump of the object as it was first built member by member, for a table of messages and for
// every value of its members; the object a caller keeps is that same object; and the texts it
// writes as they stand are those that the dump writes so.
#include "gateway/router/classification_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kavro::gateway::router {
namespace {

using nlohmann::json;

// The object as nlohmann-json builds it from its members' list, each key sought in the map.
json member_by_member(const Classification& c) {
  return json{{"task", task_display_name(c.task)},
              {"model", c.model.view()},
              {"thinking", records::enum_name(c.thinking)},
              {"depth", records::enum_name(c.depth)},
              {"research", c.research},
              {"reason", c.reason.view()},
              {"policy", kRouterPolicy},
              {"classifier_reused", kClassifierReused},
              {"benefit", kBenefit},
              {"decision_owner", kDecisionOwner},
              {"provider_role", kProviderRole},
              {"permissions_granted", false},
              {"pricing", kPricing}};
}

// Writes `c` after `before`, checks that `before` stays and that the rest is the dump of the
// member-by-member object, and that the kept object is that object.
void expect_same_as_the_tree(const Classification& c, const std::string& label) {
  const std::string before = "[1,";
  std::string text = before;
  write_json(c, text);
  const json tree = member_by_member(c);
  EXPECT_EQ(text.substr(0, before.size()), before) << label;
  EXPECT_EQ(text.substr(before.size()), tree.dump()) << label;
  EXPECT_EQ(classification_object(c), tree) << label;
  EXPECT_EQ(classification_object(c).dump(), tree.dump()) << label;
}

TEST(ClassificationJson, TheWrittenTextIsTheObjectsDumpForEveryKindOfMessage) {
  const std::string long_text(1'801, 'x');
  const struct {
    std::string text;
    std::uint64_t attachments;
    std::uint64_t context_tokens;
  } cases[] = {
      {"", 0, 0},
      {"", 3, 40'000},
      {"hola", 0, 0},
      {"What is the capital city of France, then?", 0, 0},
      {"Resume este informe y la foto", 1, 0},
      {"Crea una imagen de un gato", 2, 0},  // the image edit
      {"borrar producción de la base", 0, 0},
      {"Investigación profunda: el mercado del litio", 0, 0},
      {"Investigación profunda: el mercado del litio no uses la web", 0, 0},
      {"HAZ UN ANÁLISIS A FONDO", 0, 0},
      {"an in-depth analysis of solar panels", 0, 0},
      {"escribe una función en TypeScript que ordene fechas", 0, 0},
      {"demuestra que la raíz de dos es irracional", 0, 0},
      {"Σ INFORME A FONDO Σ", 0, 0},
      {"日本語で市場の報告書を書いてください。詳しく、深く。", 0, 0},
      {"Привет! 🙂 расскажи о погоде", 0, 0},
      {"quote \" backslash \\ tab \t line\nend", 0, 0},
      {long_text, 0, 0},
  };
  for (const auto& c : cases) {
    expect_same_as_the_tree(classify(c.text, c.attachments, c.context_tokens), c.text.substr(0, 40));
  }
}

// Every depth, thinking level and task, with and without research.
TEST(ClassificationJson, EveryValueIsWrittenAsTheDumpWritesIt) {
  std::vector<Classification> cases;
  for (std::size_t i = 0; i < enum_info(std::type_identity<Depth>{}).variants.size(); ++i) {
    Classification c;
    c.depth = static_cast<Depth>(i);
    cases.push_back(c);
  }
  for (std::size_t i = 0; i <= static_cast<std::size_t>(Thinking::HIGH); ++i) {
    Classification c;
    c.thinking = static_cast<Thinking>(i);
    c.research = i % 2 == 1;
    cases.push_back(c);
  }
  for (std::size_t i = 0; i < kTaskCount; ++i) {
    Classification c;
    c.task = static_cast<Task>(i);
    c.model = kModelPro;
    c.reason = "razón";
    cases.push_back(c);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) expect_same_as_the_tree(cases[i], "case " + std::to_string(i));
}

// The classification's texts are written as they stand, so a text is a PlainText only when the
// dump writes it as it stands between its quotes; the dump refuses what is not UTF-8.
TEST(ClassificationJson, APlainTextIsOneTheDumpWritesAsItStands) {
  const std::string_view texts[] = {
      "",
      "gemini-3.7-flash",
      "línea nueva señal ñandú € 𝄞 🙂",
      "barra / y \x7f: \x7f",
      "comillas \"",
      "barra \\",
      std::string_view("\0", 1),
      "\x01",
      "\x1f",
      "tab\t",
      "\r\n",
      "\x7f",
      "\xc3",            // cut short
      "\xc3\x28",        // not a continuation
      "\x80",            // a stray continuation
      "\xc0\xaf",        // overlong
      "\xe0\x80\xaf",    // overlong
      "\xed\xa0\x80",    // a surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf0\x8f\xbf\xbf",  // overlong
      "\xf4\x8f\xbf\xbf",  // U+10FFFF
      "\xff",
  };
  for (const std::string_view text : texts) {
    std::string dumped;
    try {
      dumped = json(std::string(text)).dump();
    } catch (const json::type_error&) {
      dumped.clear();
    }
    const bool as_it_stands = dumped == "\"" + std::string(text) + "\"";
    EXPECT_EQ(PlainText::stands_in_json(text), as_it_stands) << json(std::string(text)).dump(-1, ' ', true,
                                                                                              json::error_handler_t::replace);
  }
}

TEST(ClassificationJson, WritesTheWholeObjectWithSortedKeys) {
  const std::string expected =
      R"({"benefit":"Capacidad proporcional a la tarea; sin garantía de menor precio o mejor modelo absoluto.",)"
      R"("classifier_reused":"gateway::router::classify","decision_owner":"KAVRO_NATIVE_RUNTIME",)"
      R"("depth":"DIRECT","model":"gemini-3.5-flash-lite","permissions_granted":false,)"
      R"("policy":"kavro-desktop-native-router-r8-v1","pricing":"QUALITATIVE_POLICY_NO_FABRICATED_PRICE",)"
      R"("provider_role":"INFERENCE_ONLY",)"
      R"("reason":"La solicitud es directa; evito planificación y deliberación innecesarias para reducir consumo y espera.",)"
      R"("research":false,"task":"Conversation","thinking":"MINIMAL"})";
  std::string text;
  write_json(classify("", 0, 0), text);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(classification_object(classify("", 0, 0)).dump(), expected);

  const json high_risk = classification_object(classify("drop database clientes", 0, 0));
  EXPECT_EQ(high_risk["task"], "HighRisk");
  EXPECT_EQ(high_risk.size(), 13u);
}

// A message with ill-formed bytes still has its whole object.
TEST(ClassificationJson, IllFormedTextStillYieldsAnObject) {
  const Classification c = classify("an\xff\xfe in-depth \xc3 analysis \xed\xa0\x80", 0, 0);
  EXPECT_EQ(c.depth, Depth::DEEP_RESEARCH);
  EXPECT_EQ(classification_object(c).size(), 13u);
  expect_same_as_the_tree(c, "ill-formed");
}

}  // namespace
}  // namespace kavro::gateway::router
