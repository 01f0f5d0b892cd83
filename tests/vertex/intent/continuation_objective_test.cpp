// The objective a request to go on stands for.
#include "vertex/intent/continuation_objective.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace kavro::vertex::intent {
namespace {

using nlohmann::json;

TEST(ContinuationObjective, ARequestToGoOnStandsForTheNewestRealObjective) {
  std::vector<records::JsonTextValue> messages;
  // Counting back from the end, the blank message, the bare "continúa" and the assistant's answer
  // are passed over. The next user message has its own `continuation_objective`, which wins over
  // its content "otro texto" and over the older "Compara A y B".
  for (json m : {json{{"role", "user"}, {"content", "Compara A y B"}},
                 json{{"role", "user"}, {"content", "otro texto"}, {"continuation_objective", "Resume el informe"}},
                 json{{"role", "assistant"}, {"content", "respuesta"}},
                 json{{"role", "user"}, {"content", "continúa"}},
                 json{{"role", "user"}, {"content", "   "}}}) {
    messages.emplace_back(std::move(m));
  }
  const std::optional<PreparedMessage> objective = continuation_objective(messages);
  ASSERT_TRUE(objective.has_value());
  EXPECT_EQ(objective->text, "Resume el informe");
  EXPECT_EQ(objective->lowered, "resume el informe");
  // With no messages the result is an empty optional, not a prepared message with blank text.
  EXPECT_FALSE(continuation_objective({}).has_value());
}

}  // namespace
}  // namespace kavro::vertex::intent
