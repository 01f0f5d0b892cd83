/*
 * Checks what a narration session keeps of a reply while its events stream past.
 * `voice_aware_sink` wraps the page's channel: messages go on to the page, their text is also
 * gathered in the shared session, and a ready event is put in just before the first text.
 * `narrated_offset` counts the characters already narrated, which a reset or a replacement must
 * not take back.
 */
#include "vertex/voice/narration_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/poison.hpp"
#include "support/recorded_events.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;
using kavro::testing::poison;
using kavro::testing::RecordedEvents;

const json kReady{{"message_index", 4}, {"stage", "voice_reply_ready"}};

// Members are initialised in the order they are declared, so `channel` has to stay last: it is
// built from both `session` and `page`. The index is set to 4 before any event because the
// announcement carries it, as in `kReady`.
struct Voice {
  RecordedEvents page;
  std::shared_ptr<SharedNarrationSession> session = [] {
    auto made = std::make_shared<SharedNarrationSession>();
    made->lock()->message_index = 4;
    return made;
  }();
  EventChannel channel = voice_aware_sink(session, page.channel());

  void send(const json& message) { EXPECT_TRUE(on_event_channel_send(channel, message)); }
  std::string text() { return session->lock()->text; }
};

TEST(NarrationSessionTest, StreamTextDeltaKeepsWhatNarrationAlreadyTook) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t narrated;
    std::string replacement;
    std::string expected;
  };
  // The narrated part is counted in characters: 3 of `ñañaña` are `ñañ`, five bytes, where a cut
  // at 3 bytes would leave `ña`. An empty replacement falls under the second rule, as every text
  // ends with an empty one, so `Hola` stays whole and is not cut to `Ho`.
  const std::vector<Case> cases{
      {"replacement starts with the narrated prefix", "Hola mundo", 4, "Hola a todos", "Hola a todos"},
      {"text already ends with the replacement", "Hola mundo", 4, "mundo", "Hola mundo"},
      {"otherwise prefix then replacement", "Hola mundo", 4, "Adiós", "HolaAdiós"},
      {"nothing narrated yet", "borrador", 0, "final", "final"},
      {"characters, not bytes", "ñañaña resto", 3, "otra", "ñañotra"},
      {"empty replacement on a narrated text", "Hola", 2, "", "Hola"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NarrationSession session;
    session.text = c.text;
    session.narrated_offset = c.narrated;
    stream_text_delta(session, c.replacement);
    EXPECT_EQ(session.text, c.expected);
  }
}

TEST(VoiceAwareSinkTest, AnnouncesTheReplyOnceRightBeforeItsFirstText) {
  Voice voice;
  voice.send(json{{"text", ""}});  // an empty fragment announces nothing
  voice.send(json{{"kind", "status"}, {"stage", "Pensando"}});
  voice.send(json{{"text", "Sí"}});
  voice.send(json{{"text", ", claro"}});
  EXPECT_EQ(voice.page.messages(), (std::vector<json>{json{{"text", ""}}, json{{"kind", "status"}, {"stage", "Pensando"}},
                                                       kReady, json{{"text", "Sí"}}, json{{"text", ", claro"}}}));
  EXPECT_EQ(voice.text(), "Sí, claro");
  EXPECT_TRUE(voice.session->lock()->ready_announced);

  // A final replacement alone also announces, when nothing had been announced.
  Voice replaced;
  replaced.send(json{{"stream_replace", "Respuesta final"}});
  EXPECT_EQ(replaced.page.messages(), (std::vector<json>{kReady, json{{"stream_replace", "Respuesta final"}}}));
  EXPECT_EQ(replaced.text(), "Respuesta final");
}

TEST(VoiceAwareSinkTest, ResetKeepsTheNarratedPrefixAndTheSizeCapDropsWholeFragments) {
  Voice voice;
  voice.send(json{{"text", "áéíóúabcde"}});
  // Five characters here are the ten bytes of `áéíóú`. The lock is a temporary that goes at the
  // end of the statement, before the next send needs the session.
  voice.session->lock()->narrated_offset = 5;
  voice.send(json{{"stream_reset", true}});
  EXPECT_EQ(voice.text(), "áéíóú");
  voice.session->lock()->narrated_offset = 50;  // more than the text holds: it stays whole
  voice.send(json{{"stream_reset", true}});
  EXPECT_EQ(voice.text(), "áéíóú");

  Voice capped;
  const std::size_t room = kSessionTextLimit - 10;
  capped.send(json{{"text", std::string(room, 'a')}});
  capped.send(json{{"text", std::string(11, 'b')}});  // 262,145 bytes: dropped
  EXPECT_TRUE(capped.session->lock()->interrupted);
  EXPECT_EQ(capped.text().size(), room);
  capped.send(json{{"text", std::string(10, 'c')}});  // exactly 262,144 bytes: kept
  EXPECT_EQ(capped.text().size(), kSessionTextLimit);
  EXPECT_EQ(capped.page.messages().size(), 4u);  // the announcement and every fragment went on
}

TEST(VoiceAwareSinkTest, WithoutAUsableReplyMessagesPassUntouched) {
  RecordedEvents page;
  const EventChannel plain = voice_aware_sink(nullptr, page.channel());
  EXPECT_TRUE(on_event_channel_send(plain, json{{"text", "Hola"}}));
  EXPECT_EQ(page.messages(), (std::vector<json>{json{{"text", "Hola"}}}));

  Voice broken;
  // With the session poisoned the sink neither announces nor fails: the page gets just the
  // message, the same as with a null session.
  poison(*broken.session);
  broken.send(json{{"text", "Hola"}});
  EXPECT_EQ(broken.page.messages(), (std::vector<json>{json{{"text", "Hola"}}}));
}

}  // namespace
}  // namespace kavro::vertex::voice
