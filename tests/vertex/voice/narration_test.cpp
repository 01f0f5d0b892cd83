// The live path of narration: a dictated message's reply read while it is written, driven
// directly with a session and a wait clock whose sleeps pass at once; the segments that are
// spoken go to the fake cloud service over loopback.
#include "vertex/voice/narration.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "support/fake_wait_clock.hpp"
#include "support/recorded_events.hpp"
#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/store/store_data.hpp"

namespace kavro::vertex::voice {
namespace {

using nlohmann::json;

// Tests write the reply into session_, and vertex_speak finds the same object under "c1" in
// voice_. speak waits on the test's own thread, while the blocking jobs it posts each get a
// thread, so no pool is needed.
class LiveNarrationTest : public vertex::testing::CloudFixture {
 protected:
  LiveNarrationTest() {
    auto store = vertex_->lock();
    store->data = default_data(vertex::testing::kTestIdentity);
    store->data.consent = true;
    store->folder = temp_.path();
    (*voice_.narrations.lock())["c1"] = session_;
    session_->lock()->message_index = 1;
  }
  ~LiveNarrationTest() override {
    // Joined before the members and the base fixture go; a std::thread destroyed while still
    // joinable would end the process.
    for (auto& job : jobs_) job.join();
  }

  std::expected<json, std::string> speak(std::uint64_t offset) {
    VoiceServices services;
    services.vertex = vertex_;
    services.cloud = cloud_;
    services.post_blocking = [this](std::function<void()> job) { jobs_.emplace_back(std::move(job)); };
    services.access_token = [] { return TokenOutcome("tok-1"); };
    services.now_ms = [] { return vertex::testing::kStartMs; };
    services.wait_clock = clock_;
    auto segment = vertex_speak(services, voice_, "c1", 1, offset, page_.channel());
    if (!segment) return std::unexpected(std::move(segment.error()));
    return records::to_json_value(*segment);  // as the command answers it
  }

  // Changes text and flag under one lock, so a polling reader can't see new text with the old
  // flag. Tests also call it from on_sleep, in the middle of a wait.
  void set(std::string text, bool complete) {
    auto held = session_->lock();
    held->text = std::move(text);
    held->text_complete = complete;
  }

  std::shared_ptr<VertexState> vertex_ = std::make_shared<VertexState>();
  std::shared_ptr<CloudConnection> cloud_ = std::make_shared<CloudConnection>(settings());
  std::shared_ptr<kavro::testing::FakeWaitClock> clock_ = std::make_shared<kavro::testing::FakeWaitClock>();
  std::shared_ptr<SharedNarrationSession> session_ = std::make_shared<SharedNarrationSession>();
  VoiceState voice_;
  kavro::testing::RecordedEvents page_;
  std::vector<std::thread> jobs_;
};

TEST_F(LiveNarrationTest, ReadsTheFirstSentenceWhileTheReplyStreamsAndTheRestOnceItEnds) {
  // Nothing to read until the reply holds a whole sentence.
  set("Hola", false);
  // The first look finds no sentence end and sleeps; the hook then adds text, and the second look
  // cuts after "Hola. ", at 6: five characters and the space.
  clock_->on_sleep = [this] { set("Hola. Estoy pensando", false); };
  auto first = speak(0);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(clock_->sleeps.size(), 1u);
  EXPECT_EQ((*first)["next_offset"], 6);
  EXPECT_EQ((*first)["done"], false);
  EXPECT_EQ(session_->lock()->narrated_offset, 6u);
  EXPECT_TRUE(session_->lock()->reading_open);
  EXPECT_EQ(json::parse(fake_.peer().received("speech").at(0).body)["contents"][0]["parts"][0]["text"], "Hola.\n");

  // The rest has no sentence end: it is read when the turn ends, whole, and the reading closes.
  clock_->on_sleep = [this] { set("Hola. Estoy pensando", true); };
  // Characters 6 to 20, "Estoy pensando", hold no mark, so this waits until the hook completes the
  // reply. No speech answer is queued here: both segments get what the fake sends by default.
  auto rest = speak(6);
  ASSERT_TRUE(rest) << rest.error();
  EXPECT_EQ((*rest)["next_offset"], 20);
  EXPECT_EQ((*rest)["done"], true);
  EXPECT_FALSE(session_->lock()->reading_open);
  EXPECT_EQ(fake_.peer().count("speech"), 2u);
}

TEST_F(LiveNarrationTest, ACompleteReplyWithNothingLeftAnswersAtOnce) {
  struct Case {
    const char* name;
    std::string text;
    bool complete;
    bool interrupted;
    std::uint64_t offset;
    json expected;  // the reply, or {"error": text}
  };
  // An offset equal to the length is an error for an empty reply but a normal end for "Hola.", at
  // 5. Interruption wins even though "Hola. " holds a finished sentence. A reply of pure code
  // moves the offset past its 9 characters (3 + 1 + 1 + 1 + 3).
  const std::vector<Case> cases{
      {"empty and complete", "", true, false, 0, json{{"error", "Fragmento de voz fuera de límites"}}},
      {"beyond the end of a complete reply", "Hola.", true, false, 9, json{{"error", "Fragmento de voz fuera de límites"}}},
      {"at the end of a complete reply", "Hola.", true, false, 5,
       json{{"bytes", 0}, {"done", true}, {"next_offset", 5}, {"status", "NO_MORE_TEXT"}}},
      {"an interrupted reply", "Hola. ", false, true, 0, json{{"error", "Respuesta o lectura interrumpida; no se reintentó"}}},
      {"only code", "```\nx\n```", true, false, 0,
       json{{"bytes", 0}, {"done", true}, {"next_offset", 9}, {"status", "NOTHING_TO_READ"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.text, c.complete);
    // Written for every case because they share one session; the interruption would otherwise
    // carry over into the next case.
    session_->lock()->interrupted = c.interrupted;
    auto answer = speak(c.offset);
    const json got = answer ? *answer : json{{"error", answer.error()}};
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_TRUE(clock_->sleeps.empty());
  EXPECT_EQ(fake_.peer().count("speech"), 0u);
  EXPECT_TRUE(page_.messages().empty());
}

TEST_F(LiveNarrationTest, AWaitEndsWithACancelOrAfterTheLongestWait) {
  set("Hola", false);
  // The clock records a sleep before it runs the hook, so size 3 means the third sleep: two polls
  // pass undisturbed first.
  clock_->on_sleep = [this] {
    if (clock_->sleeps.size() == 3) {
      ASSERT_TRUE(vertex_speech_cancel(voice_, "c1", 1));
    }
  };
  auto cancelled = speak(0);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "Respuesta o lectura interrumpida; no se reintentó");
  EXPECT_EQ(clock_->sleeps.size(), 3u);

  // The same session waits again, so the cancel is taken back and the sleeps are emptied to count
  // the second wait alone.
  session_->lock()->cancelled = false;
  clock_->sleeps.clear();
  clock_->on_sleep = nullptr;
  auto waited = speak(0);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "No llegó más texto para narrar; no se reintentó");
  // Polled every 80 ms until more than 1,800 whole seconds had passed.
  EXPECT_EQ(clock_->sleeps.size(), 22'513u);
  // 22,512 sleeps make 1,800.96 s, still 1,800 whole seconds; one more makes 1,801.04 s and the
  // wait gives up.
  EXPECT_EQ(clock_->sleeps.front(), std::chrono::milliseconds(80));
  EXPECT_EQ(fake_.peer().count("speech"), 0u);
}

}  // namespace
}  // namespace kavro::vertex::voice
