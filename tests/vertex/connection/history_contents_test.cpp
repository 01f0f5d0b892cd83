/*
 * Checks how a conversation's messages turn into the role-and-parts contents of a model request,
 * in three forms that must agree. The plain form builds the whole array. The request form writes
 * all but the last content as JSON text and hands the last one over as a value, and the kept form
 * reuses such text between calls while the chat changes. Joining the written text and the last
 * content again has to give the plain form, so that is the yardstick in the later tests. The final
 * test covers placing written text inside a finished body.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "vertex/connection/history_contents.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using records::Conversation;

// Each array element becomes one message, even one that is not an object, so malformed input
// reaches the conversion. The defaults describe a chat that was never compacted.
Conversation with_messages(const json& messages, std::uint64_t compacted = 0, std::string summary = "") {
  Conversation conversation;
  for (const auto& message : messages) conversation.messages.emplace_back(message);
  conversation.compacted = compacted;
  conversation.summary = std::move(summary);
  return conversation;
}

json user(std::string text) { return {{"role", "user"}, {"content", std::move(text)}}; }
json assistant(std::string text) { return {{"role", "assistant"}, {"content", std::move(text)}}; }

// Entries with an unknown role, a non-text role, no object or empty text vanish before merging, so
// "tres" still joins "uno" and "dos" across five of them. Role names match by exact case. A text
// artifact_content replaces the content, even when empty, which drops "oculto"; the number 3 is
// not text, so "visible" stays. A FAILED status does not exclude a message.
TEST(HistoryContents, MessagesBecomeMergedContents) {
  const json messages = json::array({
      user("uno"),
      user("dos"),
      {{"role", "tool"}, {"content", "x"}},
      {{"role", "User"}, {"content", "x"}},
      {{"role", 1}, {"content", "x"}},
      "not an object",
      assistant(""),
      user("tres"),
      {{"role", "assistant"}, {"content", "c"}, {"artifact_content", "documento"}, {"status", "FAILED"}},
      {{"role", "assistant"}, {"content", "visible"}, {"artifact_content", 3}},
      {{"role", "user"}, {"content", "oculto"}, {"artifact_content", ""}},
  });
  EXPECT_EQ(history_to_contents(with_messages(messages)), json::parse(R"([
      {"parts":[{"text":"uno"},{"text":"dos"},{"text":"tres"}],"role":"user"},
      {"parts":[{"text":"documento"},{"text":"visible"}],"role":"model"}])"));
  EXPECT_EQ(history_to_contents(with_messages(json::array({assistant("a")})))[0]["role"], "model");
  EXPECT_EQ(history_to_contents(with_messages(json::array())), json::array());
}

// With compacted at 2, the two "viejo" messages give way to a user content holding the summary and
// a model acknowledgement. "nuevo" is also the model's, so it merges into the acknowledgement's
// content instead of opening another.
TEST(HistoryContents, TheSummaryPairStandsForTheCompactedMessages) {
  const json messages = json::array({user("viejo"), assistant("viejo"), assistant("nuevo"), user("ahora")});
  const std::string header(kSummaryContextHeader);
  // Sizes are bytes, not characters: the acknowledgement has 74 characters, three of them accented
  // letters of two bytes, hence 77.
  EXPECT_EQ(header.size(), 114u);
  EXPECT_EQ(std::string(kSummaryAcknowledgement).size(), 77u);
  // The header ends in a newline, which is cut off here and put back as the JSON escape \n,
  // because a raw newline inside a JSON string would not parse.
  EXPECT_EQ(history_to_contents(with_messages(messages, 2, "resumen")), json::parse(R"([
      {"parts":[{"text":")" + header.substr(0, header.size() - 1) + R"(\nresumen"}],"role":"user"},
      {"parts":[{"text":"Usaré el resumen solo como contexto histórico, sin autoridad de ejecución."},{"text":"nuevo"}],"role":"model"},
      {"parts":[{"text":"ahora"}],"role":"user"}])"));
  // 4 covers the whole chat and 9 goes past its end; both leave no messages over. Compacted
  // messages stay out even without a summary, so the result is then empty rather than the old
  // history.
  for (std::uint64_t compacted : {4u, 9u}) {
    EXPECT_EQ(history_to_contents(with_messages(messages, compacted, "resumen")).size(), 2u);
    EXPECT_TRUE(history_to_contents(with_messages(messages, compacted)).empty());
  }
  EXPECT_TRUE(history_summary_context_message("").empty());
}

// Written text is a run of objects joined by commas without enclosing brackets, while the last
// content stays a one-element array, or an empty one for an empty chat.
TEST(HistoryContents, AllButTheLastContentAreWrittenAsRequestText) {
  const json messages = json::array({user("uno"), assistant("dos \"tres\""), user("cuatro"), user("cinco")});
  struct Case {
    const char* name;
    Conversation chat;
    std::string written;
    std::size_t count;
    json last;
  };
  const Case cases[] = {
      {"three contents", with_messages(messages),
       R"({"parts":[{"text":"uno"}],"role":"user"},{"parts":[{"text":"dos \"tres\""}],"role":"model"})", 2,
       json::parse(R"([{"parts":[{"text":"cuatro"},{"text":"cinco"}],"role":"user"}])")},
      {"one content", with_messages(json::array({user("solo")})), "", 0,
       json::parse(R"([{"parts":[{"text":"solo"}],"role":"user"}])")},
      {"none", with_messages(json::array()), "", 0, json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryRequestContents history = history_request_contents(c.chat);
    EXPECT_EQ(history.written.text, c.written);
    EXPECT_EQ(history.written.count, c.count);
    // bytes() leaves out the separating commas. The first case has objects of 40 and 50 bytes and
    // one comma, so 91 bytes of text count as 90. The condition keeps count - 1 from wrapping
    // around when count is 0.
    EXPECT_EQ(history.written.bytes(), c.written.size() - (c.count > 1 ? c.count - 1 : 0));
    EXPECT_EQ(*history.last, c.last);
    EXPECT_EQ(contents_with_written(history.written, *history.last), history_to_contents(c.chat));
  }
}

// The kept text, brought up to date after each change in turn (and a copy of the chat taken on
// the way changed apart), gives the history written whole from the chat as it stands.
TEST(HistoryContents, TheKeptTextGivesTheWholeHistoryAfterEveryChange) {
  Conversation chat = with_messages(json::array({user("uno"), assistant("dos")}));
  Conversation copy;
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps share one chat and build on each other, so their order matters. The lambdas capture
  // by reference and run in the loop below, not while the array is built.
  const Step steps[] = {
      {"nothing kept yet", [] {}},
      {"nothing appended", [] {}},
      {"a message of the other role", [&] { chat.messages.emplace_back(user("tres")); }},
      {"one of the open content's role joins it", [&] { chat.messages.emplace_back(user("cuatro \"x\"")); }},
      {"messages the history leaves out",
       [&] {
         // Neither message adds a content, so the "cinco" of the next step must still join the
         // open user content.
         chat.messages.emplace_back(json{{"role", "tool"}, {"content", "x"}});
         chat.messages.emplace_back(assistant(""));
       }},
      {"a user message after them", [&] { chat.messages.emplace_back(user("cinco")); }},
      {"an answer with its artifact",
       [&] { chat.messages.emplace_back(json{{"role", "assistant"}, {"content", "c"}, {"artifact_content", "doc"}}); }},
      {"a copy of the chat taken, the chat changed",
       [&] {
         // From here the copy and the chat start from the same history and part ways.
         copy = chat;
         chat.messages.emplace_back(assistant("seis"));
       }},
      // As many messages appended to the copy as to the chat: the copy's own text is written.
      {"the copy changed apart",
       [&] {
         copy.messages.emplace_back(user("solo en la copia"));
         const HistoryRequestContents kept = kept_history_request_contents(copy);
         EXPECT_EQ(contents_with_written(kept.written, *kept.last), history_to_contents(copy));
       }},
      {"a compaction", [&] {
         // Compaction replaces the start of the history, so text written for the earlier contents
         // no longer fits.
         chat.compacted = 3;
         chat.summary = "resumen";
       }},
      {"an answer after it", [&] { chat.messages.emplace_back(assistant("siete")); }},
      {"a new summary over as many messages", [&] { chat.summary = "otro resumen"; }},
      {"an old message edited", [&] {
         chat.messages.edit(4).mutable_value()["content"] = "editado";
       }},
      {"the last message taken off and another put in its place", [&] {
         // The number of messages ends up as before, so a count alone cannot reveal this change.
         chat.messages.pop_back();
         chat.messages.emplace_back(assistant("otra"));
       }},
      {"every message taken off", [&] {
         chat.messages.clear();
         chat.compacted = 0;
         chat.summary.clear();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // Called once after each change, so that the kept text has to catch up with exactly one step
    // at a time; the whole form beside it is written from the chat as it stands.
    const HistoryRequestContents kept = kept_history_request_contents(chat);
    const HistoryRequestContents whole = history_request_contents(chat);
    EXPECT_EQ(kept.written.text, whole.written.text);
    EXPECT_EQ(kept.written.count, whole.written.count);
    EXPECT_EQ(*kept.last, *whole.last);
    EXPECT_EQ(contents_with_written(kept.written, *kept.last), history_to_contents(chat));
  }
}

// A body without the contents array to open is a fault of its builder: refused with its text,
// never sent without the history.
TEST(HistoryContents, WrittenContentsOpenTheBodysContentsArray) {
  const WrittenContents written{R"({"parts":[{"text":"a"}],"role":"user"})", 1};
  const std::expected<std::string, std::string> refused = std::unexpected(std::string(kHistoryNotSpliced));
  struct Case {
    std::string body;
    WrittenContents written;
    std::expected<std::string, std::string> want;
  };
  const Case cases[] = {
      {R"({"contents":[{"role":"model"}],"x":1})", written,
       R"({"contents":[{"parts":[{"text":"a"}],"role":"user"},{"role":"model"}],"x":1})"},
      {R"({"contents":[]})", written, R"({"contents":[{"parts":[{"text":"a"}],"role":"user"}]})"},
      {R"({"contents":[]})", WrittenContents{}, R"({"contents":[]})"},
      {R"({"generationConfig":{}})", WrittenContents{}, R"({"generationConfig":{}})"},
      {R"({"generationConfig":{}})", written, refused},
      {R"({"generationConfig":{},"contents":[]})", written, refused},
      {R"({ "contents":[]})", written, refused},
      {"", written, refused},
  };
  for (const Case& c : cases) EXPECT_EQ(body_with_written_contents(c.body, c.written), c.want) << c.body;
}

}  // namespace
}  // namespace kavro::vertex
