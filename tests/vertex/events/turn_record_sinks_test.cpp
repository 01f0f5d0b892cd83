/*
 * Checks the sinks that sit between a turn and the page: stage_log_sink writes progress lines to a
 * shared list, media_sink collects media records, and both pass messages on to the next channel.
 * RecordedEvents plays the page at the end of the chain and can be told to refuse. The cases fix
 * what is recorded, what is stamped, and what happens when a list cannot be used or the page
 * fails. The two sinks differ there: an unusable log stops the line, an unusable media list does
 * not.
 */
#include "vertex/events/turn_record_sinks.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poison.hpp"
#include "support/recorded_events.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using kavro::testing::poison;
using kavro::testing::RecordedEvents;

// The channel's clock captures this, so the object must not be copied or moved once built. Field
// order matters as well: page and events are needed to initialize channel.
struct StageLog {
  RecordedEvents page;
  std::shared_ptr<SharedJsonList> events = std::make_shared<SharedJsonList>();
  // Moves on by one at each reading, so a timestamp also tells how many stamps were taken before
  // it.
  std::uint64_t now = 1'760'000'000'000;
  EventChannel channel = stage_log_sink(events, page.channel(), [this] { return now++; });
};

TEST(StageLogSinkTest, RecordsProgressLinesOnceAndStampsWhatItRecorded) {
  StageLog log;
  // The position in this list matters: the loop below works out the expected timestamp from the
  // index.
  const std::vector<json> sent{
      json{{"kind", "status"}, {"stage", "Pensando"}},                                 // a status line: passes as it is
      json{{"stage", "Contando contexto"}},                                            // no kind: recorded
      json{{"kind", "narration"}, {"stage", "Reviso el resultado."}},                  // recorded
      json{{"kind", "narration"}, {"stage", "Reviso el resultado."}},                  // a repeat: one event, two messages
      json{{"kind", "step"}, {"operation_id", "op-1"}, {"operation_status", "COMPLETED"}, {"stage", "Leí a.txt"}},
      json{{"kind", "step"}, {"operation_status", "FAILED"}, {"stage", "Sin operación"}},  // status needs an id
      json{{"message_index", 3}, {"stage", "voice_reply_ready"}},                      // not a progress line
      json{{"stage", ""}},                                                             // empty: not recorded
      json{{"text", "hola"}},
  };
  for (const json& message : sent) EXPECT_TRUE(on_event_channel_send(log.channel, message));

  const auto shown = log.page.messages();
  ASSERT_EQ(shown.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    json expected = sent[i];
    // Messages 1 to 5 are the progress lines, and the first reads the clock at its start value,
    // hence i - 1. The repeat at index 3 is stamped too, with ...002, although it adds no event.
    if (i >= 1 && i <= 5) expected["timestamp"] = 1'760'000'000'000 + (i - 1);
    EXPECT_EQ(shown[i], expected) << i;
  }
  const std::vector<json> events = *log.events->lock();
  // Events rename the message's fields: stage becomes text, operation_id becomes operation,
  // operation_status becomes status. The timestamps jump from ...001 to ...003 because the
  // repeated narration used up ...002. The step without an id loses its FAILED status in the
  // event, while the page still receives it.
  EXPECT_EQ(events, (std::vector<json>{
                        json{{"source", "NATIVE_RUNTIME_STAGE"}, {"text", "Contando contexto"}, {"timestamp", 1'760'000'000'000}},
                        json{{"kind", "narration"}, {"source", "NATIVE_RUNTIME_STAGE"}, {"text", "Reviso el resultado."},
                             {"timestamp", 1'760'000'000'001}},
                        json{{"kind", "step"}, {"operation", "op-1"}, {"source", "NATIVE_RUNTIME_STAGE"}, {"status", "COMPLETED"},
                             {"text", "Leí a.txt"}, {"timestamp", 1'760'000'000'003}},
                        json{{"kind", "step"}, {"source", "NATIVE_RUNTIME_STAGE"}, {"text", "Sin operación"},
                             {"timestamp", 1'760'000'000'004}},
                    }));
}

TEST(StageLogSinkTest, AnUnusableLogStopsOnlyTheLinesItWouldRecord) {
  StageLog log;
  poison(*log.events);
  // A line that cannot be recorded is not forwarded either, which is why the page's list below
  // lacks it.
  EXPECT_EQ(on_event_channel_send(log.channel, json{{"kind", "narration"}, {"stage", "Busco"}}),
            std::unexpected(std::string(kRecordBusy)));
  EXPECT_TRUE(on_event_channel_send(log.channel, json{{"text", "sigue"}}));
  EXPECT_TRUE(on_event_channel_send(log.channel, json{{"kind", "status"}, {"stage", "Pensando"}}));
  // Text and status lines need no entry in the log, so they still arrive after the poisoning.
  EXPECT_EQ(log.page.messages(), (std::vector<json>{json{{"text", "sigue"}}, json{{"kind", "status"}, {"stage", "Pensando"}}}));
}

TEST(MediaSinkTest, KeepsEveryMediaRecordAndPassesEverythingOn) {
  RecordedEvents page;
  auto media = std::make_shared<SharedJsonList>();
  const EventChannel channel = media_sink(media, page.channel());
  const json image{{"kind", "image"}, {"path", "media/a.png"}};
  // The second message has a media member that is not an object: it is passed on but not kept.
  const std::vector<json> sent{json{{"media", image}}, json{{"media", "no es objeto"}}, json{{"text", "x"}}};
  for (const json& message : sent) EXPECT_TRUE(on_event_channel_send(channel, message));
  EXPECT_EQ(*media->lock(), (std::vector<json>{image}));
  EXPECT_EQ(page.messages(), sent);

  // Losing the media list must not cost the page its message: the send still succeeds and one more
  // message arrives.
  poison(*media);
  EXPECT_TRUE(on_event_channel_send(channel, json{{"media", image}}));
  EXPECT_EQ(page.messages().size(), sent.size() + 1);
}

TEST(TurnSinksTest, TheStackOfAChatTurnRecordsAndReportsTheInterfacesFailure) {
  RecordedEvents page;
  auto events = std::make_shared<SharedJsonList>();
  auto media = std::make_shared<SharedJsonList>();
  // Messages go through the log first, then the media list, then the page. A failure at the page
  // travels back through both sinks to the sender.
  const EventChannel turn = stage_log_sink(events, media_sink(media, page.channel()), [] { return std::uint64_t{7}; });
  EXPECT_TRUE(on_event_channel_send(turn, json{{"kind", "narration"}, {"stage", "Creo la imagen"}}));
  EXPECT_TRUE(on_event_channel_send(turn, json{{"media", json{{"id", "m1"}}}}));
  page.refuse("Canal cerrado");
  EXPECT_EQ(on_event_channel_send(turn, json{{"stage", "Compactando contexto"}}),
            std::unexpected(std::string("Canal cerrado")));
  EXPECT_EQ(events->lock()->size(), 2u);  // recorded even though the page is gone
  // The media message went through the outer sink without becoming an event: the two events are
  // the narration and the compacting line.
  EXPECT_EQ(media->lock()->size(), 1u);
}

}  // namespace
}  // namespace kavro::vertex
