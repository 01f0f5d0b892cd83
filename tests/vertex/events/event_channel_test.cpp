#include "vertex/events/event_channel.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <thread>

#include "support/poison.hpp"
#include "support/recorded_events.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using kavro::testing::RecordedEvents;
using kavro::testing::poison;

TEST(EventChannelTest, SendDeliversInOrderAndReportsTheChannelsOutcome) {
  RecordedEvents page;
  const EventChannel channel = page.channel();
  const json first{{"kind", "status"}, {"stage", "Pensando"}};
  const json second{{"text", ""}};
  EXPECT_TRUE(on_event_channel_send(channel, first));
  EXPECT_TRUE(on_event_channel_send(channel, second));
  EXPECT_EQ(page.messages(), (std::vector<json>{first, second}));

  page.refuse("Canal cerrado");
  EXPECT_EQ(on_event_channel_send(channel, json{{"text", "x"}}), std::unexpected(std::string("Canal cerrado")));

  // A callback that throws reports a failure instead of unwinding into the sender.
  const EventChannel throwing([](const json&) -> EventDelivery { throw std::runtime_error("roto"); });
  EXPECT_EQ(on_event_channel_send(throwing, json{{"text", "x"}}), std::unexpected(std::string("roto")));
  // A channel without a callback drops the message.
  EXPECT_TRUE(on_event_channel_send(EventChannel(), json{{"text", "x"}}));
}

TEST(EventChannelTest, AMessageThatCannotBeWrittenNeverReachesTheCallback) {
  RecordedEvents page;
  const std::string cut("caf\xC3", 4);  // cut inside a character
  const std::vector<json> broken{json{{"text", cut}}, json{{"plan", json::array({json{{"content", cut}}})}},
                                 json{{"media", json{{cut, 1}}}}};
  for (const json& message : broken) {
    EXPECT_EQ(on_event_channel_send(page.channel(), message), std::unexpected(std::string(kEventNotSerialisable)));
  }
  EXPECT_TRUE(page.messages().empty());
  // The next message passes normally.
  EXPECT_TRUE(on_event_channel_send(page.channel(), json{{"text", "café"}}));
  EXPECT_EQ(page.messages().size(), 1u);
}

TEST(EventChannelTest, SilentChannelReportsSuccessAndShowsNothing) {
  const EventChannel silent = silent_channel();
  for (const json& message : {json{{"text", "hola"}}, json{{"stream_reset", true}}, json("no es objeto")}) {
    EXPECT_TRUE(on_event_channel_send(silent, message));
  }
  // A recording channel over a silent one still captures the text of a quiet call.
  auto text = std::make_shared<SharedText>();
  EXPECT_TRUE(on_event_channel_send(recording_channel(text, silent), json{{"text", "callado"}}));
  EXPECT_EQ(*text->lock(), "callado");
}

TEST(EventChannelTest, RecordingChannelCapturesTextAndForwardsEveryMessageUnchanged) {
  RecordedEvents page;
  auto text = std::make_shared<SharedText>();
  const EventChannel recording = recording_channel(text, page.channel());
  const std::vector<json> sent{json{{"text", "Hola, "}},
                               json{{"kind", "status"}, {"stage", "Pensando"}},
                               json{{"text", 5}},                        // not a string: not captured
                               json{{"stream_replace", "otro"}},         // not captured either
                               json::array({json{{"text", "dentro"}}}),  // not an object
                               json{{"text", "ñandú"}}};
  for (const json& message : sent) EXPECT_TRUE(on_event_channel_send(recording, message));
  EXPECT_EQ(*text->lock(), "Hola, ñandú");
  EXPECT_EQ(page.messages(), sent);

  // The target's failure is the recording channel's failure; the text is still captured.
  page.refuse("Canal cerrado");
  EXPECT_EQ(on_event_channel_send(recording, json{{"text", "!"}}), std::unexpected(std::string("Canal cerrado")));
  EXPECT_EQ(*text->lock(), "Hola, ñandú!");

  // A poisoned text skips the capture but the message still goes on.
  page.refuse(std::nullopt);
  poison(*text);
  EXPECT_TRUE(on_event_channel_send(recording, json{{"text", "tras el fallo"}}));
  EXPECT_EQ(page.messages().back(), (json{{"text", "tras el fallo"}}));
}

TEST(EventChannelTest, ConcurrentSendersLoseNoCapturedText) {
  RecordedEvents page;
  auto text = std::make_shared<SharedText>();
  const EventChannel recording = recording_channel(text, page.channel());
  constexpr int kSenders = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) (void)on_event_channel_send(recording, json{{"text", "ab"}});
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(text->lock()->size(), std::size_t{2 * kSenders * kEach});
  EXPECT_EQ(page.messages().size(), std::size_t{kSenders * kEach});
}

}  // namespace
}  // namespace kavro::vertex
