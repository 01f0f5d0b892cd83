// What one exported message shows: ChatGPT's content types and citations, Claude's parts.
#include <gtest/gtest.h>

#include "history_import/chatgpt_chat.hpp"
#include "history_import/chatgpt_content.hpp"
#include "history_import/claude_chat.hpp"
#include "history_import/export_test_files.hpp"

namespace kavro::history_import {
namespace {

using nlohmann::json;

// Builds one exported node. Only the tool role carries a name; the others have an explicit null,
// so the reader must accept null there. Times are seconds with a fraction.
json message(std::string role, json content, json metadata = json::object()) {
  return json{{"author", {{"role", role}, {"name", role == "tool" ? json("browser") : json(nullptr)}}},
              {"content", std::move(content)},
              {"create_time", 1700000000.123},
              {"metadata", std::move(metadata)}};
}

// One row of the table below. The last two fields default to zero, so a row names them only when a
// section is folded or an image is missing. `folded` is the number of sections, not their text.
struct ContentCase {
  const char* name;
  json message;
  NodeRole role;
  std::string text;
  std::size_t folded = 0;
  std::uint32_t missing_images = 0;
};

TEST(ChatgptContent, EachContentType) {
  // Some rows need their numbers. Three backticks inside the code force a fence of four. Citation
  // places count characters with the end excluded: in "Año ñ【1†source】" the mark runs from 5 to
  // 15, though it starts at byte 7. A range past the end, such as 99 to 120, is ignored. Brackets
  // in a link title become round ones so that they cannot close the link early.
  const std::vector<ContentCase> cases = {
      {"text parts", message("user", {{"content_type", "text"}, {"parts", {"uno", "dos"}}}), NodeRole::Person, "uno\n\ndos"},
      {"a message without metadata", json{{"author", {{"role", "assistant"}}}, {"content", {{"content_type", "text"}, {"parts", {"hola"}}}}},
       NodeRole::Answer, "hola"},
      {"a message without content", json{{"author", {{"role", "assistant"}}}}, NodeRole::Left, ""},
      {"a null message", nullptr, NodeRole::Left, ""},
      {"an empty root text", message("assistant", {{"content_type", "text"}, {"parts", {""}}}), NodeRole::Left, ""},
      {"a hidden message", message("user", {{"content_type", "text"}, {"parts", {"oculto"}}}, {{"is_visually_hidden_from_conversation", true}}),
       NodeRole::Left, ""},
      {"a system message", message("system", {{"content_type", "text"}, {"parts", {"eres útil"}}}), NodeRole::Left, ""},
      {"custom instructions", message("user", {{"content_type", "user_editable_context"}, {"user_profile", "yo"}}), NodeRole::Left, ""},
      {"code in its language, a fence longer than the backticks inside",
       message("assistant", {{"content_type", "code"}, {"language", "js"}, {"text", "a = `x` + ```y```;"}}), NodeRole::Answer,
       "````js\na = `x` + ```y```;\n````"},
      {"code of an unknown language", message("assistant", {{"content_type", "code"}, {"language", "unknown"}, {"text", "x\n"}}),
       NodeRole::Answer, "```\nx\n```"},
      {"an execution's output", message("tool", {{"content_type", "execution_output"}, {"text", "4"}}), NodeRole::Answer, "```\n4\n```"},
      {"an image the export does not hold, with text",
       message("user", {{"content_type", "multimodal_text"},
                        {"parts", {{{"content_type", "image_asset_pointer"}, {"asset_pointer", "file-service://file-1"}}, "mira"}}}),
       NodeRole::Person, "mira", 0, 1},
      {"an image alone", message("user", {{"content_type", "multimodal_text"}, {"parts", {{{"content_type", "image_asset_pointer"}}}}}),
       NodeRole::Person, "", 0, 1},
      {"a quote with its source", message("assistant", {{"content_type", "tether_quote"}, {"text", "a\nb"}, {"url", "https://e.org"}, {"title", "E"}}),
       NodeRole::Answer, "> a\n> b\n> [E](https://e.org)"},
      {"thinking is folded", message("assistant", {{"content_type", "thoughts"}, {"thoughts", {{{"summary", "Plan"}, {"content", "pienso"}}}}}),
       NodeRole::Answer, "", 1},
      {"a tool's page is folded", message("tool", {{"content_type", "text"}, {"parts", {"resultado"}}}), NodeRole::Answer, "", 1},
      {"the length of the thinking is left out", message("assistant", {{"content_type", "reasoning_recap"}, {"content", "Pensó 5 s"}}),
       NodeRole::Left, ""},
      {"citations by place become links",
       message("assistant", {{"content_type", "text"}, {"parts", {"Año ñ【1†source】 fin"}}},
               {{"citations", {{{"start_ix", 5}, {"end_ix", 15}, {"metadata", {{"title", "T [1]"}, {"url", "https://a.org"}}}},
                               {{"start_ix", 99}, {"end_ix", 120}}}}}),
       NodeRole::Answer, "Año ñ [T (1)](https://a.org) fin"},
      {"content references by their text become links",
       message("assistant", {{"content_type", "text"}, {"parts", {"Dato citeturn0search1."}}},
               {{"content_references", {{{"matched_text", "citeturn0search1"},
                                         {"items", {{{"title", "A"}, {"url", "https://a.org"}}, {{"title", "B"}, {"url", "https://b.org"}}}}}}}}),
       NodeRole::Answer, "Dato  [A](https://a.org), [B](https://b.org)."},
  };
  for (const ContentCase& c : cases) {
    // Names the row in a failure, since all rows share the checks below.
    SCOPED_TRACE(c.name);
    const NodeContent content = chatgpt_node_content(c.message);
    // `Left` means the node is left out of the chat. Empty text alone does not decide it: a lone
    // image or folded thinking also has no text, yet keeps its role because there is something to
    // show.
    EXPECT_EQ(content.role, c.role);
    EXPECT_EQ(content.text, c.text);
    EXPECT_EQ(content.folded.size(), c.folded);
    EXPECT_EQ(content.missing_images, c.missing_images);
  }
}

TEST(ChatgptChat, KeepsTitleTimesArchivedAndTheExportsId) {
  // Two rounds of question and answer give the four messages checked below.
  const ImportedChat chat = chatgpt_chat(testing::chatgpt_simple("conv-1", "Viaje", 2), "{}");
  EXPECT_EQ(chat.conversation.name, "Viaje");
  EXPECT_EQ(chat.conversation.messages.size(), 4u);
  // The marks hold whole milliseconds, with the fraction of the second kept.
  EXPECT_EQ(chat.marks.at("created"), 1700000000500u);
  EXPECT_EQ(chat.marks.at("updated"), 1700000100250u);
  EXPECT_EQ(chat.marks.at("archived"), false);
  EXPECT_EQ(chat.marks.at("imported_from"), (json{{"format", "chatgpt"}, {"id", "conv-1"}}));
  // The chat's id follows from the format and the export's own id, so importing the same chat
  // again gives the same id. The format takes part, so equal ids from two services do not collide.
  EXPECT_EQ(chat.conversation.id, imported_chat_id(ExportFormat::ChatGpt, "conv-1"));
  EXPECT_NE(chat.conversation.id, imported_chat_id(ExportFormat::Claude, "conv-1"));

  // An empty title and a null update time exercise the two fallbacks, and the archived mark is
  // carried over.
  json archived = testing::chatgpt_simple("conv-2", "", 1);
  archived["is_archived"] = true;
  archived["update_time"] = nullptr;
  const ImportedChat second = chatgpt_chat(archived, "{}");
  EXPECT_TRUE(second.archived);
  EXPECT_EQ(second.conversation.name, "pregunta 1");  // no title: the first line the person wrote
  EXPECT_EQ(second.marks.at("updated"), 1700000002000u);  // no update time: the last message's

  // A title longer than a name may be is cut at a character's end, so the store can write it.
  std::string long_title;
  // The name is 601 bytes: one for the "x" and two for each "ñ". The single leading byte makes the
  // whole-character cuts fall on odd sizes, so 239 bytes are the "x" and 119 letters, and one more
  // letter would make 241.
  for (int i = 0; i < 300; ++i) long_title += "ñ";
  const ImportedChat long_named = chatgpt_chat(testing::chatgpt_simple("conv-3", "x" + long_title, 1), "{}");
  EXPECT_EQ(long_named.conversation.name.size(), 239u);
  // The JSON parser rejects broken UTF-8, so this fails if the cut splits a letter.
  EXPECT_TRUE(json::accept("\"" + long_named.conversation.name + "\""));
}

TEST(ClaudeChat, PartsFoldedSectionsAttachmentsAndTimes) {
  // Four messages, one for each shape: a person's with attachment and file, an answer with mixed
  // parts, an answer with nothing in it, and an answer that has only the plain text field.
  const json messages = json::array({
      {{"uuid", "m1"}, {"sender", "human"}, {"text", "Resume esto"}, {"content", {{{"type", "text"}, {"text", "Resume esto"}}}},
       {"created_at", "2024-03-01T10:00:01.250Z"},
       {"attachments", {{{"file_name", "notas.txt"}, {"file_type", "txt"}, {"file_size", 5}, {"extracted_content", "hola"}}}},
       {"files", {{{"file_name", "foto.png"}}}}},
      {{"uuid", "m2"}, {"sender", "assistant"}, {"text", "viejo"}, {"created_at", "2024-03-01T10:00:05+02:00"},
       {"content", {{{"type", "thinking"}, {"thinking", "pienso"}},
                    {{"type", "tool_use"}, {"name", "web_search"}, {"input", {{"query", "x"}}}},
                    {{"type", "tool_result"}, {"name", "web_search"}, {"content", {{{"type", "text"}, {"text", "res"}}}}},
                    {{"type", "text"}, {"text", "Parte 1"}},
                    {{"type", "text"}, {"text", "Parte 2"}}}}},
      {{"uuid", "m3"}, {"sender", "assistant"}, {"text", ""}, {"content", json::array()}},
      {{"uuid", "m4"}, {"sender", "assistant"}, {"text", "solo texto"}},
  });
  const ImportedChat chat = claude_chat(testing::claude_conversation("c-1", "Resumen", messages), "{}");
  EXPECT_EQ(chat.format, ExportFormat::Claude);
  ASSERT_EQ(chat.conversation.messages.size(), 3u);  // the empty answer is left out
  const json& person = *chat.conversation.messages[0];
  EXPECT_EQ(person.at("role"), "user");
  // The trailing Z is UTC, and the 250 thousandths survive as milliseconds.
  EXPECT_EQ(person.at("time"), 1709287201250u);
  // Attachments come before files. An attachment brings its extracted text, while a file is known
  // by name only, so its text is empty.
  EXPECT_EQ(person.at("folded"), json::parse(R"([{"kind":"attachment","text":"hola","title":"notas.txt"},
                                                 {"kind":"file","text":"","title":"foto.png"}])"));
  const json& answer = *chat.conversation.messages[1];
  // The text parts win over the message's own "viejo" field and are joined by a blank line.
  EXPECT_EQ(answer.at("content"), "Parte 1\n\nParte 2");
  // The offset +02:00 is subtracted: 10:00:05 there is 08:00:05 UTC, two hours or 7,200,000 ms
  // earlier.
  EXPECT_EQ(answer.at("time"), 1709287205000u - 2 * 3600 * 1000);
  // Thinking, tool call and tool result are folded in the order of the parts and stay out of the
  // visible content.
  ASSERT_EQ(answer.at("folded").size(), 3u);
  EXPECT_EQ(answer.at("folded")[0].at("kind"), "thinking");
  // A tool call's input is an object, so it is shown as JSON indented by two spaces.
  EXPECT_EQ(answer.at("folded")[1].at("text"), "{\n  \"query\": \"x\"\n}");
  EXPECT_EQ(answer.at("folded")[2].at("text"), "res");
  // Index 2 is the fourth message, since the empty third was dropped. Without a part list, the
  // plain text field is used.
  EXPECT_EQ(chat.conversation.messages[2]->at("content"), "solo texto");
  // This is later than the time of any message above, so the conversation's own update time is
  // what counts.
  EXPECT_EQ(chat.marks.at("updated"), 1709379000500u);
  EXPECT_EQ(chat.conversation.name, "Resumen");
}

}  // namespace
}  // namespace kavro::history_import
