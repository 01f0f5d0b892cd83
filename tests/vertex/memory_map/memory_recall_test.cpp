/*
 * Checks what a new message brings back from the stored memory map. Messages and memories are
 * reduced to sets of word keys, memories that share enough of them are ranked, and the best are
 * joined under a fixed header within a limit of lines and bytes. The fixture writes a map file and
 * keeps the set of listed chats beside it, since a memory counts only if its chat is in both. The
 * last test writes files by hand to pin how repeated, misplaced or broken JSON is read.
 */
#include "vertex/memory_map/memory_recall.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/memory_map/memory_map_file.hpp"
#include "support/temp_dir.hpp"

namespace kavro::vertex::memory_map {
namespace {

using nlohmann::json;

// A null confidence leaves the member out altogether, which is not the same as a low value.
json item(std::string text, std::string kind, json confidence, std::vector<std::string> topics = {},
          bool superseded = false) {
  json out{{"kind", std::move(kind)}, {"superseded", superseded}, {"text", std::move(text)}, {"topics", topics}};
  if (!confidence.is_null()) out["confidence"] = confidence;
  return out;
}

class RecallTest : public ::testing::Test {
 protected:
  // Replaces the whole file and lists exactly the chats given, so a test that needs an unlisted
  // chat removes it after this call.
  void store(const json& chats) {
    ASSERT_TRUE(memory_map_save(temp_.path() / "memory-r8.json", json{{"chats", chats}, {"version", 3}}).has_value());
    listed_.clear();
    for (const auto& [id, entry] : chats.items()) listed_.insert(id);
  }
  // Gives the text and the number of memories in it, or nothing at all when no memory qualifies;
  // the header is not returned on its own.
  std::optional<std::pair<std::string, std::size_t>> recall(std::string_view message, std::string_view chat = "now",
                                                             bool direct = false) {
    return memory_map_recall(temp_.path(), chat, message, direct, listed_);
  }
  static json entry(json memories) { return json{{"memories", std::move(memories)}, {"signature", "1:1"}}; }

  kavro::testing::TempDir temp_;
  std::set<std::string> listed_;
};

TEST(WordSetTest, FoldsAndCutsWordsToTheirKeys) {
  // "Quiero" is long enough to be a key but is a stop word, so it gives none.
  EXPECT_EQ(word_set_of_text("Quiero dormir mejor"), (std::set<std::string>{"dormir", "mejor"}));
  // Keys are the first six characters, which brings related forms together: "programar" and
  // "programación" both give "progra".
  EXPECT_EQ(word_set_of_text("programación"), (std::set<std::string>{"progra"}));
  // "Cómo" and "para" are stop words, and "año", with three letters, gives no key, while a number
  // of four digits does.
  EXPECT_EQ(word_set_of_text("PROGRAMAR, programa; ¿Cómo? para 2024 año niño"),
            (std::set<std::string>{"progra", "2024", "nino"}));
  EXPECT_EQ(word_set_of_text("Ñandú ÉXITO São café"), (std::set<std::string>{"nandu", "exito", "cafe"}));
  // Spanish accents and the ñ are folded away, but ç and ã stay. The cut counts characters:
  // "coraçã" has six of them in eight bytes.
  EXPECT_EQ(word_set_of_text("coração"), (std::set<std::string>{"coraçã"}));
  // Capitals of any script, stop words in capitals, and a text holding characters beyond
  // Latin-1 after some of its keys.
  EXPECT_EQ(word_set_of_text("PORQUE CORAÇÃO, Ωμέγα ÀRBOLES Straße"),
            (std::set<std::string>{"coraçã", "ωμέγα", "arbole", "straße"}));
  EXPECT_EQ(word_set_of_text("ÉXITO \u2014 ΣΟΦΊΑ"), (std::set<std::string>{"exito", "σοφία"}));
  // A memory's topics: the words of every text element in one set; other elements add nothing.
  EXPECT_EQ(word_set_extend_from_json_text(json::array({"dormir mejor", 7, nullptr, "Mejor siesta"})),
            (std::set<std::string>{"dormir", "mejor", "siesta"}));
  // A bare text is not a list of topics, so it adds nothing, even though the same word inside an
  // array would.
  EXPECT_EQ(word_set_extend_from_json_text(json("dormir")), std::set<std::string>{});
}

// The added 1 is for the newline that comes before the first memory line.
TEST(RecallHeaderTest, HeaderIsExact) { EXPECT_EQ(kRecallHeader.size() + 1, 333u); }

TEST_F(RecallTest, RecallsSharedTopicsOrWordsFromOtherChatsOnly) {
  // One memory should come through for this message. The others fail for one reason each: no
  // shared topic, a confidence of 0.59, no confidence, being superseded, a secret in the text, not
  // being an object, or belonging to the current chat.
  store(json{{"a", entry(json::array({item("Duerme mal desde marzo", "fact", 0.9, {"sueno", "dormir"}),
                                       item("Aprende programación funcional", "question", 0.7),
                                       item("Baja confianza sobre dormir", "fact", 0.59, {"dormir"}),
                                       item("Sin confianza sobre dormir", "fact", nullptr, {"dormir"}),
                                       item("Ya no duerme mal dormir", "fact", 0.9, {"dormir"}, true),
                                       item("Su clave password=xx dormir", "fact", 0.9, {"dormir"}), "no es objeto"}))},
             {"now", entry(json::array({item("Del chat actual dormir", "fact", 0.9, {"dormir"})}))}});
  auto got = recall("Quiero dormir mejor");
  ASSERT_TRUE(got.has_value());
  // The kind "fact" is shown to the reader as "dato"; the stored names of the kinds do not appear
  // in the text.
  EXPECT_EQ(got->first, std::string(kRecallHeader) + "\n- [dato] Duerme mal desde marzo");
  EXPECT_EQ(got->second, 1u);

  // In another chat the current chat's memory is recalled too.
  got = recall("Quiero dormir mejor", "otra");
  ASSERT_TRUE(got.has_value());
  // The memory in "now" was held back just because it came from the chat that was asking.
  EXPECT_EQ(got->second, 2u);

  // One shared text word is not enough; two are.
  EXPECT_FALSE(recall("programar").has_value());
  // "funciones" and "funcional" both give "funcio", which with "progra" makes two shared words.
  // The memory has no topics, so the words alone must carry it.
  got = recall("programar funciones");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, std::string(kRecallHeader) + "\n- [pregunta abierta] Aprende programación funcional");

  // A chat the store no longer lists is not recalled from.
  listed_.erase("a");
  // The file still holds the chat's memories; the listed set alone keeps them out.
  EXPECT_FALSE(recall("Quiero dormir mejor").has_value());
}

// A memory's words count once each, in any case, also in a text holding characters beyond Latin-1:
// two shared words (2) rank below a shared topic and a word (3).
TEST_F(RecallTest, SharedWordsCountOnceInAnyCase) {
  // Counted twice each, the repeated words of the first memory would give 4 and put it on top. Its
  // confidence is the higher one too, so the order also shows that the shared words and topics
  // weigh more than confidence.
  store(json{{"a", entry(json::array({item("PRESUPUESTO del VIAJE \u2014 presupuesto, viaje", "fact", 0.9),
                                       item("Reserva del viaje", "fact", 0.7, {"Presupuesto"})}))}});
  const auto got = recall("presupuesto viaje");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, std::string(kRecallHeader) +
                            "\n- [dato] Reserva del viaje\n- [dato] PRESUPUESTO del VIAJE \u2014 presupuesto, viaje");

  // "porquería" gives the key of the stop word "porque", which counts for nothing in a memory.
  store(json{{"a", entry(json::array({item("PORQUE el viaje", "fact", 0.9), item("Porquerías del viaje", "fact", 0.9)}))}});
  // The first memory shares "viaje" alone, one word, and is left out; the second shares "porque"
  // and "viaje", which is enough.
  EXPECT_EQ(recall("una porquería de viaje"), std::pair(std::string(kRecallHeader) + "\n- [dato] Porquerías del viaje", std::size_t{1}));
}

TEST_F(RecallTest, ConfidentPreferencesStandAloneAtMostTwiceAndNotForDirectTurns) {
  json prefs = json::array();
  for (int i = 0; i < 4; ++i) prefs.push_back(item("Prefiere respuestas cortas " + std::to_string(i), "preference", 0.8));
  store(json{{"p", entry(prefs)}});
  // Shares no word with the stored texts, so the preferences come in on their confidence of 0.8
  // alone; of the four, the first two in stored order are taken.
  auto got = recall("tiempo mañana");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->second, 2u);
  std::string expected(kRecallHeader);
  expected += "\n- [preferencia] Prefiere respuestas cortas 0\n- [preferencia] Prefiere respuestas cortas 1";
  EXPECT_EQ(got->first, expected);
  // With the direct flag set, a preference needs a real match like any other memory, and here
  // there is none.
  EXPECT_FALSE(recall("tiempo mañana", "now", true).has_value());
}

TEST_F(RecallTest, SixLinesBestFirstWithinTheByteLimit) {
  json many = json::array();
  for (int i = 0; i < 8; ++i) many.push_back(item("Memoria número " + std::to_string(i), "decision", 0.9, {"viaje"}));
  // Stored last but sharing both "viaje" and "roma", so it has to climb above the eight that share
  // one topic.
  many.push_back(item("Memoria mejor viaje a Roma", "decision", 0.9, {"viaje", "roma"}));
  store(json{{"m", entry(many)}});
  auto got = recall("viaje a roma");
  ASSERT_TRUE(got.has_value());
  // Nine memories match and six are shown; those of equal rank keep their stored order, which puts
  // number 0 right after the best one.
  EXPECT_EQ(got->second, 6u);
  EXPECT_TRUE(got->first.starts_with(std::string(kRecallHeader) + "\n- [decisión] Memoria mejor viaje a Roma\n- [decisión] Memoria número 0"));

  // The walk stops at the first line that does not fit, even when a later one would.
  store(json{{"m", entry(json::array({item(std::string(700, 'a') + " viaje", "fact", 0.9, {"viaje"}),
                                       item(std::string(700, 'b') + " viaje", "fact", 0.9, {"viaje"}),
                                       item("corta viaje", "fact", 0.9, {"viaje"})}))}});
  got = recall("viaje");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->second, 1u);
}

TEST_F(RecallTest, ABadFileRecallsNothing) {
  // No file has been written at this point, so this covers a missing map and the next check a
  // broken one.
  EXPECT_FALSE(recall("dormir").has_value());
  kavro::testing::write_file(temp_.path() / "memory-r8.json", "{roto");
  EXPECT_FALSE(recall("dormir").has_value());
}

// The map is read in one pass without building it; what it recalls is what the loaded map gives,
// however the file was written.
TEST_F(RecallTest, ReadsTheFileAsTheLoaderDoes) {
  // X and Y differ in their last letter alone and match the message equally well, so their order
  // in the result comes from the order of their chats.
  const std::string x = R"({"confidence":0.9,"kind":"fact","superseded":false,"text":"Viaje a Roma X","topics":["viaje"]})";
  const std::string y = R"({"confidence":0.9,"kind":"fact","superseded":false,"text":"Viaje a Roma Y","topics":["viaje"]})";
  // Puts the chats ahead of the version, so a reader that takes the file in one pass meets a wrong
  // version after it has gone through the memories and must then discard them.
  const auto map = [](const std::string& chats, const std::string& version = "3") {
    return R"({"chats":{)" + chats + R"(},"version":)" + version + "}";
  };
  const std::string header = std::string(kRecallHeader) + "\n";
  struct Case {
    std::string name;
    std::string file;
    std::string expected;  // empty: nothing recalled
  };
  // For repeated members the later one replaces the earlier completely: a second "a" without
  // memories leaves nothing of the first. Errors count for the whole file, so text after the map,
  // or the invalid escape \q in an unlisted chat, voids even memories already read.
  const std::vector<Case> cases = {
      {"chats in any order are taken in byte order", map(R"("b":{"memories":[)" + x + R"(]},"a":{"memories":[)" + y + "]}"),
       header + "- [dato] Viaje a Roma Y\n- [dato] Viaje a Roma X"},
      {"a chat given twice counts by its later entry", map(R"("a":{"memories":[)" + x + R"(]},"a":{"signature":"1:1"})"), ""},
      {"memories given twice count by the later list",
       map(R"("a":{"memories":[)" + x + R"(],"memories":[)" + y + "]}"), header + "- [dato] Viaje a Roma Y"},
      {"a member given twice counts by its later value",
       map(R"("a":{"memories":[{"confidence":0.9,"kind":"fact","superseded":true,"text":"Viaje a Roma X",)"
           R"("topics":["viaje"],"superseded":false,"text":"Viaje a Roma \u00d1"}]})"),
       header + "- [dato] Viaje a Roma Ñ"},
      {"topics that are not texts add nothing",
       map(R"("a":{"memories":[{"confidence":1,"kind":"fact","text":"Sin clave","topics":[["viaje"],{"a":"viaje"},7]}]})"), ""},
      {"a byte order mark is read past", "\xEF\xBB\xBF" + map(R"("a":{"memories":[)" + x + "]}"),
       header + "- [dato] Viaje a Roma X"},
      {"another version", map(R"("a":{"memories":[)" + x + "]}", "2"), ""},
      {"a version that is not the whole number 3", map(R"("a":{"memories":[)" + x + "]}", "3.0"), ""},
      {"a version given twice counts by the later one",
       R"({"version":3,"chats":{"a":{"memories":[)" + x + R"(]}},"version":4})", ""},
      {"chats that are not an object", R"({"chats":[],"version":3})", ""},
      {"text after the map", map(R"("a":{"memories":[)" + x + "]}") + " x", ""},
      {"a broken string in a chat not recalled from", map(R"("a":{"memories":[)" + x + R"(]},"zz":{"x":"\q"})"), ""},
  };
  // Set by hand because these files do not go through store(); "zz" is left out so that its broken
  // string belongs to a chat that would not be recalled from.
  listed_ = {"a", "b"};
  for (const auto& c : cases) {
    kavro::testing::write_file(temp_.path() / "memory-r8.json", c.file);
    const auto got = recall("viaje a roma");
    // A recall that finds nothing is compared as an empty text, which cannot be confused with a
    // real result since that begins with the header.
    EXPECT_EQ(got ? got->first : std::string(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kavro::vertex::memory_map
