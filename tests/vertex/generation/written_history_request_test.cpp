// The history written as text and spliced into the request must send the very bytes that the
// request built from trees sends: each case's request is sent both ways to the fake service.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/connection/official_token_count.hpp"
#include "vertex/generation/generate_request.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

// nlohmann reads a braced list whose elements are all pairs starting with a string as an object,
// so these helpers return objects, not arrays.
json user(std::string text) { return {{"role", "user"}, {"content", std::move(text)}}; }
json assistant(std::string text) { return {{"role", "assistant"}, {"content", std::move(text)}}; }
json text_part(std::string text) { return {{"text", std::move(text)}}; }

// The history's contents as trees: one object per message, adjacent roles merged.
json contents_through_trees(const records::Conversation& chat) {
  // Starts as an array so that a history with nothing to send gives [] and not null.
  json contents = json::array();
  // Skipped messages leave no gap between the roles: a user message, one without a role and
  // another user message become one content with two parts.
  auto add = [&contents](const std::string& role, const std::string& text) {
    if (!contents.empty() && contents.back()["role"] == role) {
      contents.back()["parts"].push_back(text_part(text));
    } else {
      // json::array is spelled out because parts must be a list even when it holds a single
      // element.
      contents.push_back({{"parts", json::array({text_part(text)})}, {"role", role}});
    }
  };
  // The summary takes a user and a model content of its own, so an assistant message that comes
  // right after it joins the acknowledgement's parts.
  if (!chat.summary.empty()) {
    add("user", std::string(kSummaryContextHeader) + chat.summary);
    add("model", std::string(kSummaryAcknowledgement));
  }
  // compacted is the index of the first message the summary does not cover. A value past the end,
  // such as 40 for 12 messages, skips the loop and leaves only the summary's pair.
  for (std::size_t i = chat.compacted; i < chat.messages.size(); ++i) {
    const json& message = *chat.messages[i];
    if (!message.is_object() || !message.contains("role") || !message["role"].is_string()) continue;
    const std::string role = message["role"];
    if (role != "user" && role != "assistant") continue;
    // An artifact that is a string wins over content even when empty, and the message is then
    // skipped below; a null or a number falls back to content. The branches yield a temporary,
    // whose life this reference extends.
    const json& text = message.contains("artifact_content") && message["artifact_content"].is_string()
                           ? message["artifact_content"]
                           : message.value("content", json());
    if (!text.is_string() || text.get_ref<const std::string&>().empty()) continue;
    add(role == "assistant" ? "model" : "user", text.get<std::string>());
  }
  return contents;
}

// What a turn adds: parts on the last content (the current message's attachments and notes),
// then contents of its own (its tool rounds).
struct TurnAdditions {
  // Both lists default to empty arrays, so a case written with {} adds nothing.
  json last_parts = json::array();
  json contents = json::array();
};

// The parts go to the last content whatever its role, and are dropped if there is none. The turn's
// own contents are appended without merging, even when the first has the same role as the content
// before it, as happens after a summary that covers every message.
void add_turn(json& contents, const TurnAdditions& turn) {
  if (!contents.empty()) {
    for (const json& part : turn.last_parts) contents.back()["parts"].push_back(part);
  }
  for (const json& content : turn.contents) contents.push_back(content);
}

// compacted is stored as given, without comparing it with the number of messages. as_trees exists
// because a message can be held in two ways, and both must lead to the same bytes.
records::Conversation chat_of(const json& messages, std::uint64_t compacted = 0, std::string summary = "",
                              bool as_trees = false) {
  records::Conversation chat;
  for (const json& message : messages) {
    chat.messages.emplace_back(message);
    if (as_trees) chat.messages.edit(chat.messages.size() - 1).mutable_value();  // held as a tree, its text stale
  }
  chat.compacted = compacted;
  chat.summary = std::move(summary);
  return chat;
}

// Three kinds of part for the last content, then a call by the model and its response under the
// user role. The ñ in the path puts text outside ASCII in the turn's own contents too.
const TurnAdditions kToolRound{
    json::array({text_part("Foco operativo"),
                 {{"inlineData", {{"data", "aGVsbG8="}, {"mimeType", "image/png"}}}},
                 {{"fileData", {{"fileUri", "gs://b/informe.pdf"}, {"mimeType", "application/pdf"}}}}}),
    json::array({{{"parts", json::array({{{"functionCall", {{"args", {{"path", "a/ñ.txt"}}}, {"name", "read_file"}}}}})},
                  {"role", "model"}},
                 {{"parts", json::array({{{"functionResponse",
                                           {{"name", "read_file"}, {"response", {{"bytes", 12}, {"ok", true}}}}}}})},
                  {"role", "user"}}})};

struct Case {
  const char* name;
  records::Conversation chat;
  TurnAdditions turn;
};

std::vector<Case> cases() {
  // Without a summary these 12 messages give four contents: model with "Bienvenida", user with
  // "primera" and "segunda", model with "informe completo" and "visible", and user with "la
  // pregunta actual". The others are skipped for their role, a content that is not text, an empty
  // artifact, no content at all or not being an object.
  const json varied = json::array({
      assistant("Bienvenida"),
      {{"role", "system"}, {"content", "omitido"}},
      user("primera"),
      {{"content", "sin papel"}},
      {{"role", "user"}, {"content", 7}},
      user("segunda"),
      {{"role", "assistant"}, {"artifact_content", "informe completo"}, {"content", "resumen"}, {"status", "COMPLETE"}},
      {{"role", "assistant"}, {"artifact_content", nullptr}, {"content", "visible"}, {"time", 1'767'000'000'000LL}},
      {{"role", "user"}, {"artifact_content", ""}, {"content", "oculto"}},
      {{"role", "assistant"}, {"usage", {{"promptTokenCount", 12}}}},
      42,
      user("la pregunta actual"),
  });
  // The length 25 is passed because the literal holds a zero byte, which would otherwise end the
  // string after "nulo ". The last two messages share a role, so they merge into one content.
  const json escapes = json::array({
      user("comillas \"así\", barra \\ y /, línea\nnueva, tab\t, retorno\r, \b\f"),
      assistant(std::string("nulo \0, controles \x01 \x1f y \x7f", 25) + ", </script>, \xe2\x80\xa8 separador"),
      user("unicode: ñandú, 数据, emoji 😀, combinación é"),
      assistant("{\"no\": [\"es\", \"json\"]}"),
      user("último"),
      user("y otro del mismo papel"),
  });
  // Bytes 0xff and 0xfe never occur in UTF-8, and 0xc3 lacks the byte that should follow it. A
  // strict dump would throw on them.
  const json not_utf8 = json::array({user("bien"), assistant("roto \xff\xfe aquí"), user("sigue \xc3")});
  // Members the history reads standing after long nested values, strings whose escaped quotes and
  // brackets look like members, keys close to those read, and members missing.
  const json nested = {{"a", json::array({{{"role", "user"}, {"content", "}],\"role\":\"model\"{["}}, json::array()})},
                       {"b", {{"c", {{"d", json::array({1, -2.5, true, nullptr, "x\\"})}}}}}};
  // Objects keep their keys sorted, so "aa" puts the nested value before the members that are read
  // and "zz" puts it after them. The message with only "rol" and "roles" has no role and is
  // skipped; "artifact_contents" is ignored, so that message's content is used.
  const json members = json::array({
      {{"aa", nested}, {"artifact_content", "tras un valor anidado"}, {"role", "assistant"}},
      {{"attachments", nested}, {"content", "adjunto \"content\":\"no\" y barra final \\"}, {"role", "user"}},
      {{"content", "sin papel, \"role\":\"user\""}, {"rol", "user"}, {"roles", "user"}},
      {{"artifact_content", 12}, {"content", "artefacto que no es texto"}, {"r\"ole", "x"}, {"role", "assistant"}},
      {{"artifact_contents", "casi"}, {"content", "clave vecina"}, {"role", "user"}, {"zz", nested}},
      {{"content", "\\\"\\"}, {"role", "assistant"}, {"time", -1}, {"usage", nested}},
      {{"role", "user"}},
      user("la última"),
  });
  // With compacted at 3 the history resumes at the message without a role, so "segunda" is the
  // first text after the summary. The last case has no content to take extra parts, so its turn
  // brings a content of its own.
  return {
      {"roles, artifacts and skipped messages", chat_of(varied), kToolRound},
      {"the same held as trees", chat_of(varied, 0, "", true), kToolRound},
      {"escapes and unicode", chat_of(escapes), kToolRound},
      {"escapes and unicode held as trees", chat_of(escapes, 0, "", true), {}},
      {"text that is not UTF-8", chat_of(not_utf8, 0, "", true), kToolRound},
      {"a compaction's summary before the rest", chat_of(varied, 3, "resumen con \"citas\"\ny ñ"), kToolRound},
      {"a summary covering every message", chat_of(varied, 40, "resumen"), kToolRound},
      {"members after nested values and escapes", chat_of(members), kToolRound},
      {"the same held as trees, nested", chat_of(members, 0, "", true), {}},
      {"one message", chat_of(json::array({user("hola")})), {}},
      {"no message", chat_of(json::array()),
       {json::array(), json::array({{{"parts", json::array({text_part("Continúa")})}, {"role", "user"}}})}},
  };
}

class WrittenHistoryRequestTest : public testing::CloudFixture {};

TEST_F(WrittenHistoryRequestTest, SendsTheBytesOfTheRequestBuiltFromTrees) {
  CloudConnection cloud(settings());
  GenerateOptions options;
  options.access_token = "tok-1";
  options.model = "gemini-3.7-flash";
  options.thinking_level = "LOW";
  options.offer_tools = true;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    json trees = contents_through_trees(c.chat);
    add_turn(trees, c.turn);

    // The history is split in two: written holds the earlier contents as text, and last holds as a
    // tree what the turn may still add parts to. history must outlive the requests below, which
    // point into it.
    HistoryRequestContents history = history_request_contents(c.chat);
    json values = history.last.take();
    add_turn(values, c.turn);
    // Replaces bytes that are not UTF-8 where the default dump would throw, so every case can be
    // compared.
    const auto lossy = [](const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
    // Compares the spliced contents by themselves first, which separates a fault in the contents
    // from one in the rest of the request.
    EXPECT_EQ(lossy(contents_with_written(history.written, values)), lossy(trees));

    // A copy for each case, so that options never carries written_contents into the request built
    // from trees.
    GenerateOptions with_written = options;
    with_written.written_contents = &history.written;
    // The order matters: for each route the tree form is sent first and the written form second,
    // and the comparison below picks them by position.
    ASSERT_TRUE(build_generate_request(cloud, trees, options).has_value());
    ASSERT_TRUE(build_generate_request(cloud, values, with_written).has_value());
    ASSERT_TRUE(count_official_tokens(cloud, "tok-1", "gemini-3.7-flash", trees).has_value());
    ASSERT_TRUE(count_official_tokens(cloud, "tok-1", "gemini-3.7-flash", values, &history.written).has_value());

    for (const char* route : {"generate", "count"}) {
      const auto sent = fake_.peer().received(route);
      // The fake service keeps the requests of earlier cases, so only the last two belong to this
      // one. The ASSERT also keeps size() - 2 from wrapping.
      ASSERT_GE(sent.size(), 2u);
      const std::string& from_trees = sent[sent.size() - 2].body;
      const std::string& from_text = sent.back().body;
      // The mismatch only serves the message. If one body is a prefix of the other, at is the
      // shorter length, still a valid start for substr, and the full comparison below fails.
      const auto differ = std::mismatch(from_trees.begin(), from_trees.end(), from_text.begin(), from_text.end());
      const std::size_t at = static_cast<std::size_t>(differ.first - from_trees.begin());
      EXPECT_TRUE(from_text == from_trees) << route << ": the bodies part at byte " << at << ": "
                                           << from_trees.substr(at, 80) << " | " << from_text.substr(at, 80);
      EXPECT_TRUE(from_trees.starts_with(R"({"contents":[)")) << route;
    }
    // The measure of the written part is that of its contents' own texts.
    std::uint64_t tree_bytes = 0;
    // The written contents are the first count entries of trees, which add_turn left untouched.
    // The sum takes each content's own text, so bytes() must leave out the commas and brackets
    // around them.
    for (std::size_t i = 0; i < history.written.count; ++i) {
      tree_bytes += lossy(trees[i]).size();
    }
    EXPECT_EQ(history.written.bytes(), tree_bytes);
  }
}

}  // namespace
}  // namespace kavro::vertex
