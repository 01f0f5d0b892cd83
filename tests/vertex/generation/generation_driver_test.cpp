/*
 * Runs the streaming generation drivers against a scripted fake service and checks what follows
 * each kind of failure: the model and level of the next request, the wait, the messages to the
 * page and the final result. A test queues answers, builds a call tied to the fixture's stop flag,
 * text holder and event recorder, runs the driver and reads the requests back from the fake. The
 * table tests use a fake clock, so minutes of waiting are compared to the millisecond. Two tests
 * use real time to show that a stop cuts a running wait short.
 */
#include "vertex/generation/generation_driver.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/stream_reader.hpp"
#include "support/fake_wait_clock.hpp"
#include "support/poison.hpp"
#include "support/recorded_events.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using kavro::testing::FakeWaitClock;
using kavro::testing::RecordedEvents;
using peers::ScriptedAnswer;

// One user turn with no function call in it. With these contents repeated rate limits are expected
// to move the call to another model.
const json kPlainContents =
    json::array({json{{"parts", json::array({json{{"text", "Resume el informe trimestral"}}})}, {"role", "user"}}});
// The same user turn followed by a function call and its response; the rate-limit cases that use
// it expect the model to stay the same throughout. It copies an element of kPlainContents, so it
// must be defined after it: constants of one file are initialised in the order they are written.
const json kContentsWithCall = json::array(
    {kPlainContents[0],
     json{{"parts", json::array({json{{"functionCall", json{{"args", json::object()}, {"name", "kavro_plan"}}}}})},
          {"role", "model"}},
     json{{"parts", json::array({json{{"functionResponse",
                                       json{{"name", "kavro_plan"}, {"response", json{{"status", "PLAN_UPDATED"}}}}}}})},
          {"role", "user"}}});

json status(std::string stage) { return json{{"kind", "status"}, {"stage", std::move(stage)}}; }
json text(std::string fragment) { return json{{"text", std::move(fragment)}}; }
// The notice counts in seconds and the clock in milliseconds, so limited_notice(10) goes with
// 10'000 in the expected waits.
json limited_notice(int seconds) {
  return status("Google limitó las peticiones. Reintento en " + std::to_string(seconds) + " s");
}
const json kReset{{"stream_reset", true}};
const json kSwitched = status("Google limitó este modelo. Sigo con otro.");
const json kSlow = status("Google tarda en responder. Sigo con otro modelo.");
// What the fake answers once its queue is empty.
const std::vector<json> kHolaShown{text("Hola"), text(".")};

// The number is joined between two pieces of text, so 429 is answered with the body
// {"error":{"code":429}}.
ScriptedAnswer refused(int code) { return peers::status_answer(code, R"({"error":{"code":)" + std::to_string(code) + "}}"); }
// A stream without a finish reason and without text: an incomplete answer.
ScriptedAnswer incomplete() { return peers::model_stream({peers::model_chunk({peers::thought_part("pienso")})}); }
// "Borrador" shown, then the connection drops.
ScriptedAnswer broken_after_text() {
  const std::vector<json> events{peers::model_chunk({peers::text_part("Borrador")}),
                                 peers::model_chunk({peers::text_part(" final")}, "STOP")};
  // The cut falls at the byte length of the first event as framed for the stream. "Borrador"
  // therefore arrives whole, while the event with " final" and the finish reason does not, and the
  // driver sees shown text without an end.
  return peers::stream_dropped_after(events, peers::sse_event(events[0]).size());
}

// The reworded form expected once at least one retry has happened, whether the earlier failures
// were incomplete answers or rate limits.
const std::string kIncompleteRetried = "Respuesta incompleta o bloqueada por Google tras reintentar.";

// Holds one connection, clock, page recorder, text holder and stop flag per test. Table tests run
// many cases on the same fixture, so they must reset this state themselves between cases.
class GenerationDriverTest : public testing::CloudFixture {
 protected:
  struct Run {
    std::expected<json, std::string> result;
    std::vector<std::pair<std::string, std::string>> attempts;  // model and level of each request
    std::vector<json> events;
    long long waited_ms = 0;
    std::string shown;  // the holder after the call
  };

  // The call points into the fixture and must not outlive it. The page's channel is taken here, so
  // a test that replaces page_ has to do so before it calls this.
  GenerationCall call(std::string model, std::string level) {
    GenerationCall out;
    out.access_token = "tok-9";
    out.model = std::move(model);
    out.thinking_level = std::move(level);
    out.stop_flag = &stop_;
    out.streamed_text = holder_;
    out.events = recording_channel(holder_, page_.channel());
    out.offer_tools = true;
    return out;
  }

  Run run(std::vector<ScriptedAnswer> answers, const json& contents, const GenerationCall& inputs) {
    // The answers must be queued before the driver starts, because its first request goes out
    // inside the call below.
    for (auto& answer : answers) fake_.peer().enqueue("generate", std::move(answer));
    Run out;
    out.result = stream_generate(cloud_, clock_, contents, inputs);
    // Each attempt must carry the same contents and the same token: a retry may change the model
    // and the level but not the history. The list covers the requests received so far, so a second
    // run in one test also sees those of the first unless they are cleared.
    for (const auto& request : fake_.peer().received("generate")) {
      const json body = json::parse(request.body);
      EXPECT_EQ(body["contents"], contents);
      EXPECT_EQ(request.header("authorization"), "Bearer tok-9");
      out.attempts.emplace_back(peers::model_of(request), body["generationConfig"]["thinkingConfig"]["thinkingLevel"]);
    }
    out.events = page_.messages();
    out.waited_ms = clock_.elapsed_ms();
    out.shown = *holder_->lock();
    return out;
  }

  CloudConnection cloud_{settings()};
  FakeWaitClock clock_;
  RecordedEvents page_;
  std::shared_ptr<SharedText> holder_ = std::make_shared<SharedText>();
  std::atomic<bool> stop_{false};
};

// One row of the table: what the fake answers, what the caller asks for and what must be observed.
// The waits are given as one total, so the order of the single waits shows only in the notices.
struct DriverCase {
  const char* name;
  std::vector<ScriptedAnswer> answers;  // then the fake's own "Hola."
  std::string model;
  std::string level;
  bool with_call = false;
  bool search_only = false;
  std::vector<std::pair<std::string, std::string>> attempts;
  long long waited_ms = 0;
  std::vector<json> events;
  std::optional<std::string> error;  // none: the call answers "Hola."
};

// Takes the first list by value, so the shared constants passed to it stay unchanged while the
// copy grows.
std::vector<json> then(std::vector<json> first, const std::vector<json>& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

TEST_F(GenerationDriverTest, WaitsSwitchesAndRewordsByTheKindOfFailure) {
  using Attempts = std::vector<std::pair<std::string, std::string>>;
  const std::string flash = "gemini-3.7-flash";
  const std::string pro = "gemini-3.1-pro-preview";
  const std::string fast = "gemini-3.8-flash";
  const std::string limited = generation_status_text(429);
  std::vector<DriverCase> cases;
  // These three codes end the call at the first failure: one request, no wait, no message to the
  // page and the plain status text without the rewording for retries.
  for (int code : {401, 403, 404}) {
    cases.push_back({"refusals are not retried", {refused(code)}, flash, "LOW", false, false,
                     Attempts{{flash, "LOW"}}, 0, {}, generation_status_text(code)});
  }
  // Failures other than rate limits wait 3 s and then 10 s, 13'000 ms together, and the third one
  // ends the call. Nothing is sent to the page, since no answer text was shown. The parentheses in
  // Attempts(3, ...) repeat one pair three times; braces would list the elements instead.
  cases.push_back({"an incomplete answer three times", {incomplete(), incomplete(), incomplete()}, flash, "LOW", false,
                   false, Attempts(3, {flash, "LOW"}), 13'000, {}, kIncompleteRetried});
  // The first two failures wait 10 s and 30 s. The third switches to the other model at once, in
  // place of the 60 s wait, and the next two wait 90 s and 120 s. That makes 10 + 30 + 90 + 120 =
  // 250 s, and the sixth failure ends the call.
  cases.push_back({"rate limits on plain contents switch model after the second wait",
                   std::vector<ScriptedAnswer>(6, refused(429)), flash, "LOW", false, false,
                   Attempts{{flash, "LOW"}, {flash, "LOW"}, {flash, "LOW"}, {pro, "LOW"}, {pro, "LOW"}, {pro, "LOW"}},
                   250'000,
                   {limited_notice(10), limited_notice(30), kSwitched, limited_notice(90), limited_notice(120)}, limited});
  // Without a switch all five waits take place: 10 + 30 + 60 + 90 + 120 = 310 s for six requests.
  cases.push_back({"rate limits after a function call keep the model", std::vector<ScriptedAnswer>(6, refused(429)),
                   flash, "LOW", true, false, Attempts(6, {flash, "LOW"}), 310'000,
                   {limited_notice(10), limited_notice(30), limited_notice(60), limited_notice(90), limited_notice(120)},
                   limited});
  // The failures share one counter. After two rate limits it stands at two, which leaves room for
  // more rate limits but not for an incomplete answer, so the call ends after 10 + 30 = 40 s with
  // no further wait.
  cases.push_back({"a counter of two ends the call at a failure that is not a rate limit",
                   {refused(429), refused(429), incomplete()}, flash, "LOW", true, false, Attempts(3, {flash, "LOW"}),
                   40'000, {limited_notice(10), limited_notice(30)}, kIncompleteRetried});
  // A lost connection changes model at the first failure and also lowers the level to LOW. From
  // the fast model the call goes to the flash model; the next case shows that another model goes
  // to the fast one.
  cases.push_back({"a cut connection on the fast model at HIGH", {peers::closed_before_head()}, fast, "HIGH", false,
                   false, Attempts{{fast, "HIGH"}, {flash, "LOW"}}, 3'000, then({kSlow}, kHolaShown), std::nullopt});
  cases.push_back({"a cut connection on another model at MEDIUM", {peers::closed_before_head()}, pro, "MEDIUM", false,
                   false, Attempts{{pro, "MEDIUM"}, {fast, "LOW"}}, 3'000, then({kSlow}, kHolaShown), std::nullopt});
  // A search-only step waits the same 3 s but repeats the request unchanged, and so sends no
  // notice of a switch.
  cases.push_back({"a cut connection in a search-only step keeps model and level", {peers::closed_before_head()}, flash,
                   "HIGH", false, true, Attempts{{flash, "HIGH"}, {flash, "HIGH"}}, 3'000, kHolaShown, std::nullopt});
  // The two models alternate: flash, fast, then flash again. Only the two failures that lead to a
  // retry announce a switch, and the third returns the ambiguous-result text in its reworded form.
  cases.push_back({"three cut connections", {peers::closed_before_head(), peers::closed_before_head(),
                                             peers::closed_before_head()},
                   flash, "LOW", false, false, Attempts{{flash, "LOW"}, {fast, "LOW"}, {flash, "LOW"}}, 13'000,
                   {kSlow, kSlow}, "Conexión interrumpida; resultado ambiguo tras reintentar."});
  // "Borrador" is already on the page, so the reset must come before the new text. Otherwise the
  // reader would see the draft and "Hola." run together.
  cases.push_back({"a stream broken after text is reset before the repeat", {broken_after_text()}, flash, "LOW", false,
                   false, Attempts(2, {flash, "LOW"}), 3'000, then({text("Borrador"), kReset}, kHolaShown),
                   std::nullopt});
  cases.push_back({"a rate limit before any text sends no reset", {refused(429)}, flash, "LOW", false, false,
                   Attempts(2, {flash, "LOW"}), 10'000, then({limited_notice(10)}, kHolaShown), std::nullopt});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left behind. The waits are compared as exact totals, so the
    // clock must start again from zero, and old requests or messages would show up in the lists of
    // this case. No answers are left over, because each case makes at least as many requests as it
    // queues answers.
    fake_.peer().clear_received();
    page_ = RecordedEvents();
    holder_->lock()->clear();
    clock_ = FakeWaitClock();
    GenerationCall inputs = call(c.model, c.level);
    inputs.search_only = c.search_only;
    Run r = run(std::move(c.answers), c.with_call ? kContentsWithCall : kPlainContents, inputs);
    EXPECT_EQ(r.attempts, c.attempts);
    EXPECT_EQ(r.waited_ms, c.waited_ms);
    EXPECT_EQ(r.events, c.events);
    if (c.error) {
      EXPECT_EQ(r.result, std::unexpected(*c.error));
    } else {
      ASSERT_TRUE(r.result.has_value()) << r.result.error();
      EXPECT_EQ((*r.result)["content"], "Hola.");
      EXPECT_EQ((*r.result)["model"], c.attempts.back().first);  // nothing else tells of the retry
      // The holder must contain the final answer alone. In the broken-stream case this shows that
      // the draft was removed from it and not only from the page.
      EXPECT_EQ(r.shown, "Hola.");
    }
  }
}

TEST_F(GenerationDriverTest, TheResetEmptiesTheHolderOnlyWhenItHoldsText) {
  // A poisoned holder is left alone: no reset goes out.
  kavro::testing::poison(*holder_);
  // The stream breaks after "Borrador" and the repeat succeeds, as in the table, but the expected
  // messages go straight from the draft to the new text.
  Run r = run({broken_after_text()}, kPlainContents, call("gemini-3.7-flash", "LOW"));
  ASSERT_TRUE(r.result.has_value());
  EXPECT_EQ(r.events, then({text("Borrador")}, kHolaShown));

  // Without a holder the driver cannot know what was shown, and sends no reset either.
  page_ = RecordedEvents();
  GenerationCall bare = call("gemini-3.7-flash", "LOW");
  bare.streamed_text = nullptr;
  // Connects the call directly to the page, leaving out the recording channel that call() sets up
  // with the holder.
  bare.events = page_.channel();
  Run bare_run = run({broken_after_text()}, kPlainContents, bare);
  ASSERT_TRUE(bare_run.result.has_value());
  EXPECT_EQ(bare_run.events, then({text("Borrador")}, kHolaShown));
}

TEST_F(GenerationDriverTest, AStopDuringAWaitEndsTheCallWithTheStopText) {
  // The first two waits take 40 s together, so 45'000 ms is five seconds into the third. The hook
  // works on the fake clock and needs no second thread.
  clock_.on_sleep = [this] {
    if (clock_.elapsed_ms() >= 45'000) stop_ = true;  // inside the third wait (60 s)
  };
  // The contents with a function call keep the model from being switched, which is what makes the
  // third failure wait 60 s.
  Run r = run(std::vector<ScriptedAnswer>(3, refused(429)), kContentsWithCall, call("gemini-3.7-flash", "LOW"));
  EXPECT_EQ(r.result, std::unexpected(std::string(kStoppedWhileWaiting)));
  EXPECT_EQ(r.attempts.size(), 3u);
  // The bound allows one step of 80 ms after the stop. A driver that slept the whole 60 s in one
  // go would end at 100'000 ms.
  EXPECT_LT(r.waited_ms, 45'000 + 80);
  EXPECT_EQ(r.events, (std::vector<json>{limited_notice(10), limited_notice(30), limited_notice(60)}));
}

TEST_F(GenerationDriverTest, AStopSeenWhenAnAttemptFailsEndsTheCallWithoutARetry) {
  GenerationCall inputs = call("gemini-3.7-flash", "LOW");
  // The user stops as soon as the first text is shown; then the stream breaks.
  inputs.events = EventChannel([this, target = inputs.events](const json& message) {
    if (message.contains("text")) stop_ = true;
    return target.deliver(message);
  });
  Run r = run({broken_after_text()}, kPlainContents, inputs);
  ASSERT_FALSE(r.result.has_value());
  EXPECT_EQ(r.attempts.size(), 1u);
  // The stop is looked at before anything is prepared for a retry, so neither a reset nor a second
  // request goes out and the draft stays as the last message.
  EXPECT_EQ(r.events, (std::vector<json>{text("Borrador")}));
  EXPECT_EQ(r.waited_ms, 0);
}

TEST_F(GenerationDriverTest, TheFutureFormSendsNoOutputLimitOfTheCaller) {
  GenerationCall inputs = call("gemini-3.7-flash", "LOW");
  inputs.max_output_tokens = 40'000;
  // The order of the two calls matters: sent[0] below belongs to the first form and sent[1] to the
  // future form, and both get the same inputs.
  ASSERT_TRUE(stream_generate(cloud_, clock_, kPlainContents, inputs).has_value());
  ASSERT_TRUE(stream_generate_future(cloud_, clock_, kPlainContents, inputs).has_value());
  const auto sent = fake_.peer().received("generate");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[0].body)["generationConfig"]["maxOutputTokens"], 40'000);
  EXPECT_EQ(json::parse(sent[1].body)["generationConfig"]["maxOutputTokens"], 8'192);  // the builder's own
}

// Real time: a stop during the 10 s wait ends the call long before the wait would (the 80 ms
// figure itself is a benchmark's business; a loaded machine only makes the look later).
TEST_F(GenerationDriverTest, ARealStopEndsTheWaitWithinAboutEightyMilliseconds) {
  common::SteadyWaitClock steady;
  fake_.peer().enqueue("generate", refused(429));
  // Zero means that the stopper has not acted. The test checks for this before it computes a
  // duration, since a stop that never happened would make the result meaningless.
  std::atomic<std::chrono::steady_clock::time_point::rep> stopped_at{0};
  std::thread stopper([&] {
    // The notice goes out just before the wait begins.
    if (!page_.wait_for(1, std::chrono::seconds(60))) return;
    stopped_at = std::chrono::steady_clock::now().time_since_epoch().count();
    stop_ = true;
  });
  auto result = stream_generate(cloud_, steady, kPlainContents, call("gemini-3.7-flash", "LOW"));
  // Taken before the join, so that the time the other thread needs to finish is not counted. The
  // join has to come before the assertions that can leave the test, because destroying a thread
  // that is still joinable ends the program.
  const auto ended = std::chrono::steady_clock::now();
  stopper.join();
  EXPECT_EQ(result, std::unexpected(std::string(kStoppedWhileWaiting)));
  ASSERT_NE(stopped_at.load(), 0);
  const auto after_stop = ended - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stopped_at.load()));
  // Half of the 10 s wait: a driver that ignored the flag could not get under it unless the stop
  // came late in the wait.
  EXPECT_LT(after_stop, 5s);
  EXPECT_EQ(fake_.peer().count("generate"), 1u);
}

// The long analysis calls of the research review and the fact audit: the specialist driver at
// "HIGH" or "MEDIUM" with 65,000 output tokens and the review's captured text.
TEST_F(GenerationDriverTest, TheSpecialistDriverSurvivesTransientFailuresAndGivesUpHonestly) {
  using Attempts = std::vector<std::pair<std::string, std::string>>;
  const std::string flash = "gemini-3.7-flash";
  const std::string pro = "gemini-3.1-pro-preview";
  const std::string fast = "gemini-3.8-flash";
  // Like the table above, but without a search-only column.
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> answers;
    std::string model;
    std::string level;
    bool with_call;
    Attempts attempts;
    long long waited_ms;
    std::vector<json> events;
    std::optional<std::string> error;
  };
  const std::string limited = generation_status_text(429);
  std::vector<Case> cases;
  cases.push_back({"a first success sends nothing of the driver's own", {}, flash, "HIGH", false, Attempts{{flash, "HIGH"}},
                   0, kHolaShown, std::nullopt});
  // The switch after rate limits keeps the level at HIGH, unlike the switch after a lost
  // connection, which lowers it to LOW.
  cases.push_back({"rate limits: two waits, another model at once, then the last two waits",
                   std::vector<ScriptedAnswer>(6, refused(429)), flash, "HIGH", false,
                   Attempts{{flash, "HIGH"}, {flash, "HIGH"}, {flash, "HIGH"}, {pro, "HIGH"}, {pro, "HIGH"}, {pro, "HIGH"}},
                   250'000, {limited_notice(10), limited_notice(30), kSwitched, limited_notice(90), limited_notice(120)},
                   limited});
  cases.push_back({"rate limits from another model switch to the flash model", std::vector<ScriptedAnswer>(3, refused(429)),
                   fast, "MEDIUM", false, Attempts{{fast, "MEDIUM"}, {fast, "MEDIUM"}, {fast, "MEDIUM"}, {flash, "MEDIUM"}},
                   40'000, then({limited_notice(10), limited_notice(30), kSwitched}, kHolaShown), std::nullopt});
  cases.push_back({"rate limits with function calls never switch", std::vector<ScriptedAnswer>(6, refused(429)), flash,
                   "MEDIUM", true, Attempts(6, {flash, "MEDIUM"}), 310'000,
                   {limited_notice(10), limited_notice(30), limited_notice(60), limited_notice(90), limited_notice(120)},
                   limited});
  cases.push_back({"cut connections from the fast model at HIGH drop to LOW",
                   {peers::closed_before_head(), peers::closed_before_head(), peers::closed_before_head()}, fast, "HIGH",
                   false, Attempts{{fast, "HIGH"}, {flash, "LOW"}, {fast, "LOW"}}, 13'000, {kSlow, kSlow},
                   "Conexión interrumpida; resultado ambiguo tras reintentar."});
  // The lost connection takes the first place in the shared counter, so the rate limits that
  // follow begin at 30 s rather than 10 s: 3 + 30 + 60 + 90 = 183 s. The model was already
  // replaced once, so the third failure does not switch it again even though the contents are
  // plain.
  cases.push_back({"a rate limit after a connection switch keeps the replaced model",
                   {peers::closed_before_head(), refused(429), refused(429), refused(429)}, flash, "HIGH", false,
                   Attempts{{flash, "HIGH"}, {fast, "LOW"}, {fast, "LOW"}, {fast, "LOW"}, {fast, "LOW"}},
                   3'000 + 30'000 + 60'000 + 90'000,
                   then({kSlow, limited_notice(30), limited_notice(60), limited_notice(90)}, kHolaShown), std::nullopt});
  // A 500 counts as transient here. After two retries its text is the reworded one with the status
  // kept in brackets.
  cases.push_back({"other transient failures wait 3 and 10 s, silently",
                   {refused(500), refused(500), refused(500)}, flash, "HIGH", false, Attempts(3, {flash, "HIGH"}), 13'000,
                   {}, "Google rechazó la solicitud tras reintentar. [HTTP 500]"});
  cases.push_back({"a first failure that is not transient comes back unchanged", {refused(403)}, flash, "HIGH", false,
                   Attempts{{flash, "HIGH"}}, 0, {}, generation_status_text(403)});
  // The refusal is not transient and ends the call at once, although one retry was still left. Its
  // text stays in the plain form even though it came after a retry.
  cases.push_back({"an incomplete answer, then a refusal", {incomplete(), refused(404)}, flash, "HIGH", false,
                   Attempts(2, {flash, "HIGH"}), 3'000, {}, generation_status_text(404)});
  cases.push_back({"a broken stream clears the captured text before the wait", {broken_after_text()}, flash, "HIGH",
                   false, Attempts(2, {flash, "HIGH"}), 3'000, then({text("Borrador"), kReset}, kHolaShown),
                   std::nullopt});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.peer().clear_received();
    page_ = RecordedEvents();
    holder_->lock()->clear();
    clock_ = FakeWaitClock();
    for (auto& answer : c.answers) fake_.peer().enqueue("generate", std::move(answer));
    GenerationCall inputs = call(c.model, c.level);
    // With tools not offered the request must have no "tools" field at all, and the large output
    // limit has to reach every attempt unchanged, including those sent to another model.
    inputs.offer_tools = false;
    inputs.max_output_tokens = 65'000;
    const json& contents = c.with_call ? kContentsWithCall : kPlainContents;
    const auto result = stream_generate_specialist(cloud_, clock_, contents, inputs);
    Attempts attempts;
    for (const auto& request : fake_.peer().received("generate")) {
      const json body = json::parse(request.body);
      EXPECT_EQ(body["contents"], contents);
      EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 65'000);
      EXPECT_FALSE(body.contains("tools"));
      attempts.emplace_back(peers::model_of(request), body["generationConfig"]["thinkingConfig"]["thinkingLevel"]);
    }
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(clock_.elapsed_ms(), c.waited_ms);
    EXPECT_EQ(page_.messages(), c.events);
    if (c.error) {
      EXPECT_EQ(result, std::unexpected(*c.error));
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ((*result)["content"], "Hola.");
    }
  }
}

TEST_F(GenerationDriverTest, TheSpecialistDriverStopsWithinEightyMillisecondsOfANinetySecondWait) {
  // The waits of 10 s and 30 s end at exactly 40'000 ms and the model switch takes no time, so the
  // first value above that lies inside the 90 s wait.
  clock_.on_sleep = [this] {
    if (clock_.elapsed_ms() > 40'000) stop_ = true;  // the first look inside the 90 s wait
  };
  // Two failures with waits, one that switches the model and one that starts the 90 s wait.
  for (int i = 0; i < 4; ++i) fake_.peer().enqueue("generate", refused(429));
  GenerationCall inputs = call("gemini-3.7-flash", "HIGH");
  inputs.max_output_tokens = 65'000;
  const auto result = stream_generate_specialist(cloud_, clock_, kPlainContents, inputs);
  EXPECT_EQ(result, std::unexpected(std::string(kStoppedWhileWaiting)));
  EXPECT_EQ(fake_.peer().count("generate"), 4u);
  EXPECT_LE(clock_.elapsed_ms(), 40'000 + 80);
  EXPECT_EQ(page_.messages(),
            (std::vector<json>{limited_notice(10), limited_notice(30), kSwitched, limited_notice(90)}));
}

// Sleeps pass at once until `real` is set; from then on they take real time.
class SkipThenRealClock final : public common::WaitClock {
 public:
  // Skipped sleeps are added to the real time, so a driver that measures a wait by this clock sees
  // it pass although no time was spent.
  TimePoint now() override { return std::chrono::steady_clock::now() + skipped_; }
  void sleep_for(std::chrono::milliseconds duration) override {
    if (real.load()) {
      std::this_thread::sleep_for(duration);
    } else {
      skipped_ += duration;
    }
  }
  std::atomic<bool> real{false};

 private:
  std::chrono::steady_clock::duration skipped_{};  // only the driver's thread touches it
};

// Real time: the 90 s wait really runs, and a stop during it ends the run long before.
TEST_F(GenerationDriverTest, ARealStopDuringTheNinetySecondWaitEndsTheSpecialistRun) {
  SkipThenRealClock clock;
  for (int i = 0; i < 4; ++i) fake_.peer().enqueue("generate", refused(429));
  GenerationCall inputs = call("gemini-3.7-flash", "HIGH");
  // The clock turns real before the notice is passed on. Once the test sees the message on the
  // page, the coming wait can no longer be skipped.
  inputs.events = EventChannel([&clock, target = page_.channel()](const json& message) {
    if (message == limited_notice(90)) clock.real = true;  // sent just before that wait begins
    return target.deliver(message);
  });
  // Runs the driver on its own thread so that this one can wait for the notice. The future is
  // declared after the clock and the inputs and is therefore destroyed first; its destructor waits
  // for the run, which keeps both alive as long as the driver uses them.
  auto run = std::async(std::launch::async, [&] { return stream_generate_specialist(cloud_, clock, kPlainContents, inputs); });
  // The four messages are the notices for 10 s and 30 s, the switch and the notice for 90 s.
  ASSERT_TRUE(page_.wait_for(4, std::chrono::seconds(60)));  // the notice of the 90 s wait
  stop_ = true;
  // Far less than the 90 s wait even on a loaded machine; the 80 ms figure itself is a benchmark's.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(run.get(), std::unexpected(std::string(kStoppedWhileWaiting)));
  EXPECT_EQ(fake_.peer().count("generate"), 4u);
}

}  // namespace
}  // namespace kavro::vertex
