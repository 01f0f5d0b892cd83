// An imported message is stored as the text the store's own writer writes for its value, so that
// a chat read from an export is written, read and compared as any other chat.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "history_import/imported_chat.hpp"
#include "records/json_text_value.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

struct StoredCase {
  const char* name;
  ImportedMessage message;
};

TEST(ImportedMessage, StoredTextIsTheStoreWritersText) {
  // The change runs after the default content is set, so a case can replace or clear it.
  const auto with = [](auto change) {
    ImportedMessage message;
    message.content = "hola";
    change(message);
    return message;
  };
  const std::vector<StoredCase> cases = {
      {"a person's message", with([](ImportedMessage& m) { m.from_person = true; m.time = 1700000000123; })},
      {"an answer with its model and no time", with([](ImportedMessage& m) { m.model = "gpt-4o"; })},
      {"a person's message keeps no model", with([](ImportedMessage& m) { m.from_person = true; m.model = "x"; })},
      {"escapes, quotes, control characters and accents",
       with([](ImportedMessage& m) { m.content = "línea \"1\"\n\ttab \\ \x01 ñ €"; })},
      {"folded sections and kept images",
       with([](ImportedMessage& m) {
         m.folded = json::array({json{{"kind", "thinking"}, {"text", "pienso"}, {"title", "Razonamiento"}}});
         m.media = json::array({json{{"id", "c-1"}, {"mime", "image/png"}, {"size", 12}}});
       })},
      {"images the export did not hold or that were refused",
       with([](ImportedMessage& m) { m.missing_images = 2; m.refused_images = 1; m.time = 0; })},
      {"an empty answer", with([](ImportedMessage& m) { m.content.clear(); })},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same message takes two routes: stored() writes its text directly, while the other value
    // is built from the JSON tree. The tree's text is the reference, so a field added to one route
    // has to be added to the other.
    const records::JsonTextValue fast = c.message.stored();
    const records::JsonTextValue tree(c.message.to_json());
    ASSERT_TRUE(fast.text().has_value());
    ASSERT_TRUE(tree.text().has_value());
    EXPECT_EQ(*fast.text(), *tree.text());
    // The nesting depth is compared too, since equal texts alone would not show a wrong one.
    EXPECT_EQ(fast.depth(), tree.depth());
  }
}

TEST(ImportedMessage, TextThatIsNotUtf8IsHeldAsAValueTheSaveRefuses) {
  ImportedMessage message;
  // The length is 5 bytes: "mal " and 0xC3, which opens a two-byte UTF-8 sequence that never ends.
  message.content = std::string("mal \xC3", 5);
  const records::JsonTextValue stored = message.stored();
  // There is no text to write, yet the value still holds the content byte for byte, so nothing is
  // silently replaced or lost.
  EXPECT_FALSE(stored.text().has_value());
  EXPECT_EQ(stored->at("content"), message.content);
}

}  // namespace
}  // namespace kavro::history_import
