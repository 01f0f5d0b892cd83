#include "response_delivery/conversation_transcript.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace kavro::response_delivery {
namespace {

using nlohmann::json;

records::Conversation chat(std::string id, std::vector<json> messages, std::string name = "Chat") {
  records::Conversation c;
  c.id = std::move(id);
  c.name = std::move(name);
  // Held as the store holds them once read: their text alone, no tree.
  for (auto& m : messages) {
    const records::JsonTextValue built(std::move(m));
    c.messages.push_back(built);  // a copy keeps the text, not the tree
  }
  return c;
}

json message(json role, std::string text) { return json{{"content", std::move(text)}, {"role", std::move(role)}}; }

TEST(ConversationTranscript, UsersByContentOthersByTheChatTextTheySaw) {
  json summarised = message("assistant", "largo");
  summarised["presentation"] = {{"chat_summary", "  breve  "}};
  json empty_summary = message("assistant", "no se usa aunque sea largo");
  empty_summary["presentation"] = {{"chat_summary", ""}};
  json no_role = {{"content", "sin rol"}};
  EXPECT_EQ(conversation_memory_transcript(chat("c7", {message("user", "  Hola equipo "), summarised, empty_summary,
                                                       message("user", "   "), message("model", "Listo"), no_role,
                                                       message(7, "número")},
                                                "Plan")),
            "### Conversación c7 · «Plan»\nPersona: Hola equipo\nKAVRO: breve\nKAVRO: Listo\nKAVRO: sin rol\nKAVRO: número\n");
  EXPECT_EQ(conversation_memory_transcript(chat("c", {})), "### Conversación c · «Chat»\n");
}

// The transcripts of a whole history are read from the messages' stored texts: no message is left
// holding a tree; a message changed in place (its text stale) is read from its value.
TEST(ConversationTranscript, ReadsTheStoredTextsAndLeavesNoTree) {
  records::Conversation c = chat("c", {message("user", "Hola"), message("assistant", "Antes")});
  EXPECT_EQ(conversation_memory_transcript(c), "### Conversación c · «Chat»\nPersona: Hola\nKAVRO: Antes\n");
  for (const auto& m : c.messages) EXPECT_FALSE(m.tree_built());
  c.messages.edit(1).mutable_value()["presentation"] = {{"chat_summary", "Resumen"}};
  EXPECT_EQ(conversation_memory_transcript(c), "### Conversación c · «Chat»\nPersona: Hola\nKAVRO: Resumen\n");
  EXPECT_FALSE(c.messages[0].tree_built());
}

TEST(ConversationTranscript, CutsMessagesAndTheWholeAtCharacterBoundaries) {
  const std::string heading = "### Conversación c · «Chat»\n";
  EXPECT_EQ(conversation_memory_transcript(chat("c", {message("user", std::string(1'600, 'u'))})),
            heading + "Persona: " + std::string(1'500, 'u') + "\n");
  std::string wide;
  for (int i = 0; i < 1'300; ++i) wide += "ñ";
  EXPECT_EQ(conversation_memory_transcript(chat("c", {message("assistant", wide)})),
            heading + "KAVRO: " + std::string(common::first_scalars(wide, 1'200)) + "\n");

  const std::string transcript =
      conversation_memory_transcript(chat("c", std::vector<json>(20, message("user", std::string(5'000, 'a')))));
  EXPECT_EQ(common::scalar_count(transcript), kTranscriptMaxCharacters);
  EXPECT_EQ(transcript.back(), 'a');  // the limit fell inside a message: no final line feed
}

}  // namespace
}  // namespace kavro::response_delivery
