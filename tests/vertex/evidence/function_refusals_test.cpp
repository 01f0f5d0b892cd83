/*
 * Checks the three builders that answer a batch of function calls without running them. Each call
 * gets one functionResponse with the same position and name, a fixed error text and the status
 * NOT_DISPATCHED. One loop runs the builders over the same calls, since they differ in the error
 * text alone.
 */
#include "vertex/evidence/function_refusals.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavro::vertex {
namespace {

using nlohmann::json;

TEST(FunctionRefusals, EveryCallGetsItsOwnRefusalInOrder) {
  // Malformed calls are included on purpose: leaving one out of the answer would shift the replies
  // after it away from their calls.
  const json calls = json::parse(
      R"([{"name":"kavro_operation","args":{"path":"a"}},{"args":{}},{"name":"kavro_plan"},{"name":7},"no es objeto"])");
  struct Case {
    json (*build)(const json&);
    std::string_view error;
  };
  const Case cases[] = {
      {function_response_generation_interrupted, kGenerationInterruptedRefusal},
      {function_response_text_only_continuation, kTextOnlyContinuationRefusal},
      {function_response_batch_limit, kBatchLimitRefusal},
  };
  for (const auto& c : cases) {
    const json parts = c.build(calls);
    ASSERT_EQ(parts.size(), calls.size());
    // The name is copied as it is, even the number 7. A call without a name, or one that is not an
    // object, gets null.
    const json names = json::array({"kavro_operation", nullptr, "kavro_plan", 7, nullptr});
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(parts[i]["functionResponse"]["name"], names[i]) << i;
      EXPECT_EQ(parts[i]["functionResponse"]["response"]["error"], c.error);
    }
    EXPECT_EQ(parts[2].dump(), R"({"functionResponse":{"name":"kavro_plan","response":{"error":")" +
                                   std::string(c.error) + R"(","status":"NOT_DISPATCHED"}}})");
    EXPECT_EQ(c.build(json::array()), json::array());
    // A null list of calls is treated like an empty one and still gives an array.
    EXPECT_EQ(c.build(json(nullptr)), json::array());
  }
}

// The texts are repeated in full here because the test above compares against the constants and
// would not notice a change in their wording.
TEST(FunctionRefusals, TheTextsAreTheSystemsOwn) {
  EXPECT_EQ(kGenerationInterruptedRefusal,
            "La generación se interrumpió por tokens; ninguna propuesta incompleta se ejecutó. Propón únicamente "
            "operaciones completas y válidas.");
  EXPECT_EQ(kTextOnlyContinuationRefusal,
            "Continuación documental de solo texto; ningún nuevo efecto está permitido en este tramo");
  EXPECT_EQ(kBatchLimitRefusal, "Máximo ocho propuestas por lote; divide el plan sin repetir efectos");
}

}  // namespace
}  // namespace kavro::vertex
