/*
 * Drives the channel built by specialist_sink, which gathers text fragments in a shared buffer and
 * hands them to a journal callback as records. A settable clock and a callback that can refuse let
 * the cases check batching, elapsed time and failure. Text leaves the buffer once a record is
 * accepted, so a refusal must not lose it.
 */
#include "vertex/events/specialist_sink.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poison.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using kavro::testing::poison;
using namespace std::chrono_literals;

struct Specialist {
  std::vector<json> records;
  std::optional<std::string> refuse;
  std::chrono::steady_clock::time_point now{std::chrono::seconds(100)};
  std::shared_ptr<SharedSpecialistBuffer> buffer = std::make_shared<SharedSpecialistBuffer>();
  // Both callbacks capture this, so a Specialist must stay where it was built: a copy's channel
  // would still write to the first object. Declared last because its initializer reads buffer.
  EventChannel channel = specialist_sink(SpecialistSinkSetup{
      "agent-1-0", "delegation-5", std::chrono::steady_clock::time_point{std::chrono::seconds(100)}, buffer,
      [this](const json& record) -> EventDelivery {
        if (refuse) return std::unexpected(*refuse);
        records.push_back(record);
        return {};
      },
      [this] { return now; }});
};

TEST(SpecialistSinkTest, PublishesTheFirstFragmentAndThenEveryFiveHundredTwelveBytes) {
  Specialist s;
  s.now += 250ms;
  EXPECT_TRUE(on_event_channel_send(s.channel, json{{"text", std::string(100, 'a')}}));
  EXPECT_TRUE(on_event_channel_send(s.channel, json{{"text", std::string(400, 'b')}}));
  EXPECT_TRUE(on_event_channel_send(s.channel, json{{"kind", "status"}, {"stage", "ignorado"}}));
  s.now += 1s;
  // The 400 pending bytes plus these 200 pass 512, so a second record goes out; the status line in
  // between added nothing.
  EXPECT_TRUE(on_event_channel_send(s.channel, json{{"text", std::string(200, 'c')}}));  // 600 new bytes
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0], (json{{"agent_id", "agent-1-0"},
                                {"capability_grants", json::array()},
                                {"coverage", "PUBLIC_OUTPUT_STREAM_PARTIAL"},
                                {"duration_ms", 250},
                                {"mission_id", "delegation-5"},
                                {"result_delta", std::string(100, 'a')}}));
  EXPECT_EQ(s.records[1]["result_delta"], std::string(400, 'b') + std::string(200, 'c'));
  // Measured from the start at 100 s, not from the previous record: 250 + 1000 = 1250.
  EXPECT_EQ(s.records[1]["duration_ms"], 1250);
  EXPECT_EQ(s.buffer->lock()->recorded, 700u);
}

TEST(SpecialistSinkTest, AJournalRefusalIsTheDeliverysFailureAndKeepsTheTextForTheNextRecord) {
  Specialist s;
  s.refuse = "Estado ocupado";
  EXPECT_EQ(on_event_channel_send(s.channel, json{{"text", "uno"}}), std::unexpected(std::string("Estado ocupado")));
  s.refuse.reset();
  // Both fragments go out as one six-byte record, well under 512, because no record has been
  // accepted yet.
  EXPECT_TRUE(on_event_channel_send(s.channel, json{{"text", "dos"}}));
  ASSERT_EQ(s.records.size(), 1u);
  EXPECT_EQ(s.records[0]["result_delta"], "unodos");

  poison(*s.buffer);
  EXPECT_EQ(on_event_channel_send(s.channel, json{{"text", "tres"}}), std::unexpected(std::string(kSpecialistBusy)));
}

}  // namespace
}  // namespace kavro::vertex
