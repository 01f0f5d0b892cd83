/*
 * Compares the exported conversation text with a plain reference: the same document built as a
 * JSON tree and dumped with an indent of two. The first test feeds both with contents of many
 * kinds, in messages held as text and in messages held as changed trees, and demands equal bytes
 * or equal errors. The second pads a conversation to an exact size to probe the limit and mixes in
 * broken UTF-8 to fix which error wins. A change to the export's layout has to be made in the
 * reference as well.
 */
#include "vertex/results/export_document.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/json_members.hpp"
#include "vertex/connection/history_report.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// The export as it was first written: the visible document built as a tree and dumped indented.
// The export writes its text without the tree; its answer must stay this one byte for byte.
std::expected<std::string, std::string> dumped_document(const Data& data, std::string_view id, bool all) {
  json conversations = json::array();
  for (const records::Conversation& conversation : data.conversations) {
    // The loop does not stop at the first match, so two conversations with the same id are both
    // exported.
    if (!all && conversation.id != id) continue;
    json messages = json::array();
    for (const records::JsonTextValue& stored : conversation.messages) {
      const json& role = records::member(stored.get(), "role");
      // The comparison is exact: "User", a number, or a message that is not an object at all is
      // left out.
      if (role != "user" && role != "assistant") continue;
      messages.push_back(json{{"content", records::member(stored.get(), "content")}, {"role", role}});
    }
    conversations.push_back(json{{"id", conversation.id}, {"messages", std::move(messages)}, {"name", conversation.name}});
  }
  // Only the absence of a matching conversation is an error. One that matches but has no visible
  // message is exported with an empty list.
  if (conversations.empty()) return std::unexpected(std::string(kConversationMissingText));
  const json document{
      {"conversations", std::move(conversations)}, {"format", kExportFormat}, {"product", kExportProduct}};
  std::string text;
  try {
    // dump throws on text that is not UTF-8. As the size is measured only afterwards, a document
    // both too large and badly encoded is reported as invalid.
    text = document.dump(2);
  } catch (const json::exception&) {
    return std::unexpected(std::string(export_text::kInvalid));
  }
  // A text of exactly kExportMaxBytes still passes.
  if (text.size() > kExportMaxBytes) return std::unexpected(std::string(export_text::kTooLarge));
  return text;
}

// Contents of every kind a message may hold.
std::vector<json> contents() {
  std::string controls;
  // Starts at zero, so the string holds a NUL byte too; the bytes below 0x20 must be escaped in
  // JSON, while 0x7f, added later, is written as it is.
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  // The numbers sit where the writing of them changes: both ends of the integer ranges, 2.0 that
  // must keep its ".0", the sign of -0.0, and 1e-4 against 1e-5, which dump writes as 0.0001 and
  // 1e-05. The object's keys are out of order and partly escaped, because the dump sorts them.
  return {
      "Hola",
      "",
      "comillas \"así\", barra \\ y / , tab\t, línea\nnueva, " + controls + "\x7f",
      "ñandú € 😀 \u2028",
      nullptr,
      0,
      -1,
      42,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      true,
      false,
      1.5,
      2.0,
      -0.0,
      0.1,
      1e15,
      1e16,
      1e-4,
      1e-5,
      -3.25e-7,
      123456789.125,
      1e300,
      5e-324,
      std::numeric_limits<double>::max(),
      json::array(),
      json::object(),
      json::array({json::array(), json::object(), json::array({1, "a", nullptr})}),
      json{{"z", 1}, {"a", json{{"b", json::array({2.5, "x"})}, {"", json::object()}}}, {"ñ", "ü"},
           {"\"q\"\n", "clave con escapes"}, {"A", nullptr}},
      [] {
        // Sixty nested arrays put the innermost text 120 spaces further in than the line where the
        // content opens.
        json deep = "fondo";
        for (int i = 0; i < 60; ++i) deep = json::array({deep, i});
        return deep;
      }(),
  };
}

// A conversation with one answer per content, among messages the export leaves out.
records::Conversation conversation(std::string id, std::string name, bool stale) {
  records::Conversation made;
  made.id = std::move(id);
  made.name = std::move(name);
  const auto add = [&](json message) {
    made.messages.emplace_back(std::move(message));
    // A message changed in place is held by its tree, its text stale.
    if (stale) made.messages.edit(made.messages.size() - 1).mutable_value();
  };
  add({{"role", "user"}, {"time", 1}});  // no content: null
  // Each content goes in twice, once visible and once under a role that must be left out, so a
  // leaked tool message would change the text.
  for (const json& content : contents()) {
    add({{"role", "assistant"}, {"content", content}, {"usage", {{"totalTokenCount", 7}}}});
    add({{"role", "tool"}, {"content", content}});
  }
  for (const json& left_out : {json{{"role", "system"}, {"content", "s"}}, json{{"role", "User"}, {"content", "u"}},
                                json{{"role", 5}, {"content", "n"}}, json{{"content", "sin rol"}},
                                json::array({"role", "user"}), json("user"), json()}) {
    add(left_out);
  }
  // The keys are given in the same sorted order as the output, and the message closes the list
  // after a run of skipped ones, where a separator could go wrong.
  add({{"content", "¿último?"}, {"role", "user"}});
  return made;
}

TEST(ExportDocument, TheTextIsTheIndentedDumpOfTheVisibleDocument) {
  Data data;
  data.conversations.push_back(conversation("c-texto", "Conversación \"uno\"\t😀", false));
  data.conversations.push_back(conversation("c-arbol", "Cambiada en memoria", true));
  records::Conversation tools_only;
  tools_only.id = "c-herramientas";
  tools_only.messages.emplace_back(json{{"role", "tool"}, {"content", "x"}});
  data.conversations.push_back(std::move(tools_only));
  // Its empty id is what the case with an empty id and `all` off matches.
  data.conversations.push_back(records::Conversation{});  // no id, name or messages
  data.conversations.push_back(conversation("c-texto", "El mismo id", false));

  struct Case {
    std::string id;
    bool all;
  };
  // With `all` on the id is ignored; with it off, "c-texto" selects two conversations.
  const Case cases[] = {{"", true}, {"ignorado", true},      {"c-texto", false}, {"c-arbol", false},
                        {"c-herramientas", false}, {"", false}, {"ninguna", false}};
  for (const Case& c : cases) {
    const auto expected = dumped_document(data, c.id, c.all);
    const auto text = visible_conversation_text(data, c.id, c.all);
    ASSERT_EQ(text.has_value(), expected.has_value()) << c.id;
    if (expected) {
      EXPECT_EQ(*text, *expected) << c.id;
    } else {
      EXPECT_EQ(text.error(), expected.error()) << c.id;
    }
  }
  EXPECT_EQ(visible_conversation_text(data, "ninguna", false).error(), "Conversación inexistente");
}

TEST(ExportDocument, TheLimitAndTextThatIsNotUtf8) {
  // One conversation whose answer makes the text exactly `bytes` long.
  const auto store_of = [](std::size_t bytes, bool stale) {
    Data data;
    data.conversations.push_back(conversation("grande", "Grande", stale));
    auto& messages = data.conversations.back().messages;
    messages.emplace_back(json{{"role", "user"}, {"content", ""}});
    // Measured with an empty last message. Each "x" needs no escape and adds one byte, so bytes -
    // base of them give the exact size; bytes must not be below base.
    const std::size_t base = dumped_document(data, "", true)->size();
    records::JsonTextValue& filler = messages.edit(messages.size() - 1);
    filler = json{{"role", "user"}, {"content", std::string(bytes - base, 'x')}};
    if (stale) filler.mutable_value();
    return data;
  };
  // 0xC3 opens a two-byte sequence, but 0x28 is no continuation byte.
  const std::string bad_utf8 = "mal \xC3\x28 codificado";
  struct Case {
    const char* what;
    Data data;
    std::string error;  // empty: the text is the document's
  };
  Case cases[] = {
      {"exactly at the limit", store_of(kExportMaxBytes, false), ""},
      {"at the limit, held by trees", store_of(kExportMaxBytes, true), ""},
      {"one byte over", store_of(kExportMaxBytes + 1, false), std::string(export_text::kTooLarge)},
      {"one byte over, held by trees", store_of(kExportMaxBytes + 1, true), std::string(export_text::kTooLarge)},
      {"over the limit, then a name not UTF-8", store_of(kExportMaxBytes + 1, false), std::string(export_text::kInvalid)},
      {"a name not UTF-8", Data{}, std::string(export_text::kInvalid)},
      {"an id not UTF-8", Data{}, std::string(export_text::kInvalid)},
      {"a content not UTF-8 held by its tree", Data{}, std::string(export_text::kInvalid)},
  };
  // The bad text is put in by position, so reordering the table means changing these indexes too.
  cases[4].data.conversations.push_back(conversation("después", bad_utf8, false));
  cases[5].data.conversations.push_back(conversation("c", bad_utf8, false));
  cases[6].data.conversations.push_back(conversation(bad_utf8, "c", false));
  cases[7].data.conversations.push_back(conversation("c", "c", false));
  cases[7].data.conversations.back().messages.edit(0).mutable_value()["content"] = bad_utf8;

  for (const Case& c : cases) {
    const auto expected = dumped_document(c.data, "", true);
    const auto text = visible_conversation_text(c.data, "", true);
    if (c.error.empty()) {
      ASSERT_TRUE(text.has_value()) << c.what << ": " << text.error();
      EXPECT_EQ(text->size(), kExportMaxBytes) << c.what;
      // Compared inside EXPECT_TRUE, so a mismatch does not print two texts as long as the limit.
      EXPECT_TRUE(expected && *text == *expected) << c.what;
    } else {
      ASSERT_FALSE(text.has_value()) << c.what;
      EXPECT_EQ(text.error(), c.error) << c.what;
      // The reference must fail with the same error; if it yields a text, the placeholder makes
      // the comparison fail instead of reading an error that is not there.
      EXPECT_EQ(expected ? std::string("(texto)") : expected.error(), c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace kavro::vertex
