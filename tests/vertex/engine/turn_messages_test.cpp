// The messages the turn writes into the model's contents.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/engine/turn_messages.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;

TEST(TurnMessagesTest, InterjectionEmbedsTheNoteUnchanged) {
  const std::string opening = "La persona acaba de escribirte esto mientras trabajas: ";
  const std::string instruction =
      "Atiéndelo ya: si es una pregunta, respóndela en tu siguiente mensaje; si cambia el objetivo, ajusta el "
      "rumbo. Conserva lo ya hecho y no repitas efectos.";
  // An empty note still yields the full message, with the opening and the instruction separated by
  // the newline.
  for (const std::string& note : {std::string(), std::string("usa \"comillas\"\ny otra línea")}) {
    const json message = user_interjection_message(note);
    EXPECT_EQ(message, (json{{"role", "user"}, {"parts", {{{"text", opening + note + "\n" + instruction}}}}}));
  }
  // Compares the serialized form: the quote is escaped once, by the JSON writer, and "parts" comes
  // before "role" because the object's keys are sorted.
  EXPECT_EQ(user_interjection_message("a\"b").dump(),
            R"({"parts":[{"text":")" + opening + R"(a\"b\n)" + instruction + R"("}],"role":"user"})");
}

// The result has one entry for each call, so positions still match the proposal: a non-string name
// such as 3 is kept as it is, and a missing name or a non-object entry becomes null.
TEST(TurnMessagesTest, CallNamesKeepEveryValueAndOrder) {
  EXPECT_EQ(tool_proposal_call_names(json::array()), json::array());
  EXPECT_EQ(tool_proposal_call_names(json::parse(R"([{"name":3},{}])")), json::parse("[3,null]"));
  EXPECT_EQ(tool_proposal_call_names(json::parse(R"([{"name":"kavro_plan","args":{}},"x",{"name":null}])")),
            json::parse(R"(["kavro_plan",null,null])"));
  // Input that is not an array gives an empty list instead of an error.
  EXPECT_EQ(tool_proposal_call_names(json("not a list")), json::array());
}

}  // namespace
}  // namespace kavro::vertex
