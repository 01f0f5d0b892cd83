/*
 * Checks how a prompt without tools is retried, first as rules alone and then over a connection to
 * a fake service. For the rules, a scripted list of failures is played back by a lambda that
 * stands in for the attempt, and retry_plain_generation decides what follows each one. A fake
 * clock dates the attempts, so waits of minutes cost no real time. Models, waits, notices and the
 * final result come back together, so that one script is judged on all four. The cloud test then
 * runs stream_generate_plain and inspects the requests that the fake received.
 */
#include "vertex/generation/plain_generation.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/generation/cancellation.hpp"
#include "support/fake_wait_clock.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using enum GenerationFailure;

// run() compares the whole value with this one, so a Failed with an empty text cannot be scripted
// as a failure: it would be played as a success.
const GenerationError kSuccess{Failed, ""};  // a script's success
const GenerationError kLimited{RateLimited,
                               "Cuota de Google temporalmente agotada (HTTP 429). Reintenta solo cuando lo decidas. [HTTP 429]"};
const GenerationError kCut{Ambiguous, "Conexión interrumpida; resultado ambiguo. No se reintentó automáticamente."};
const GenerationError kIncomplete{Incomplete, "Respuesta incompleta o bloqueada por Google; no se reintentó."};

using kavro::testing::FakeWaitClock;

// The waits between the attempts of a call, in whole seconds of the fake clock.
std::vector<long> waits_between(const std::vector<long long>& attempt_ms) {
  std::vector<long> out;
  for (std::size_t i = 1; i < attempt_ms.size(); ++i) {
    // Two attempts at the same clock reading add no entry, so a switch of model without a wait is
    // not visible here. Attempts at 0, 10000, 40000, 40000 and 130000 ms give 10, 30 and 90.
    if (attempt_ms[i] != attempt_ms[i - 1]) out.push_back(static_cast<long>((attempt_ms[i] - attempt_ms[i - 1]) / 1000));
  }
  return out;
}

struct Outcome {
  std::expected<json, std::string> result;
  std::vector<std::string> models;
  std::vector<long> waits;
  std::vector<std::string> notices;
};

// Runs the rules over scripted attempt outcomes (kSuccess is a success).
Outcome run(std::vector<GenerationError> outcomes) {
  std::deque<GenerationError> left(outcomes.begin(), outcomes.end());
  Outcome out;
  FakeWaitClock clock;
  std::vector<long long> attempt_ms;
  const json contents = json::array({json{{"parts", json::array({json{{"text", "x"}}})}, {"role", "user"}}});
  // The lambda holds references to the locals of run(), so it must not be kept or called after
  // run() returns.
  PlainAttempt attempt = [&](const std::string& model, const std::string& level, json fresh,
                             const std::atomic<bool>&) -> std::expected<json, GenerationError> {
    EXPECT_EQ(level, "LOW");
    EXPECT_EQ(fresh, contents);
    out.models.push_back(model);
    // The attempt itself never advances the fake clock, so the differences between these readings
    // are the waits chosen by the rules.
    attempt_ms.push_back(clock.elapsed_ms());
    // A run that makes more attempts than its script has outcomes gets a Failed, which the rules
    // do not retry, so it ends instead of going on for ever.
    GenerationError next = left.empty() ? GenerationError{Failed, "sin guion"} : left.front();
    if (!left.empty()) left.pop_front();
    if (next == kSuccess) return json{{"content", "ok"}};
    return std::unexpected(next);
  };
  out.result = retry_plain_generation(attempt, contents, clock, [&](const json& notice) {
    EXPECT_EQ(notice["kind"], "status");
    out.notices.push_back(notice["stage"]);
  });
  out.waits = waits_between(attempt_ms);
  return out;
}

TEST(PlainGenerationTest, RetriesWaitsAndSwitchesModelsByTheKindOfFailure) {
  const GenerationError& limited = kLimited;
  const GenerationError& cut = kCut;
  {
    SCOPED_TRACE("every attempt rate-limited");
    Outcome r = run(std::vector<GenerationError>(6, limited));
    // Six attempts have five gaps but only four waits: the third failure changes the model at
    // once, and that zero gap is dropped by waits_between. The next failure waits 90 s, so the
    // delays do not start again with the new model.
    EXPECT_EQ(r.waits, (std::vector<long>{10, 30, 90, 120}));
    EXPECT_EQ(r.models, (std::vector<std::string>{"gemini-3.5-flash-lite", "gemini-3.5-flash-lite", "gemini-3.5-flash-lite",
                                                  "gemini-3.7-flash", "gemini-3.7-flash", "gemini-3.7-flash"}));
    EXPECT_EQ(r.notices, (std::vector<std::string>{"Google limitó las peticiones. Reintento en 10 s",
                                                   "Google limitó las peticiones. Reintento en 30 s",
                                                   "Google limitó este modelo. Sigo con otro.",
                                                   "Google limitó las peticiones. Reintento en 90 s",
                                                   "Google limitó las peticiones. Reintento en 120 s"}));
    EXPECT_EQ(r.result, std::unexpected(limited.text));  // nothing in it says it was not retried
  }
  {
    SCOPED_TRACE("a cut connection, then rate limits");
    Outcome r = run({cut, limited, limited, limited, limited, limited});
    // All five gaps have a wait here. The first rate limit after a cut waits 30 s instead of 10 s,
    // and the last attempt still uses the model chosen after the cut.
    EXPECT_EQ(r.waits, (std::vector<long>{3, 30, 60, 90, 120}));
    EXPECT_EQ(r.models.at(1), "gemini-3.8-flash");
    EXPECT_EQ(r.models.back(), "gemini-3.8-flash");
    EXPECT_EQ(r.notices.front(), "Google tarda en responder. Sigo con otro modelo.");
  }
  {
    SCOPED_TRACE("three cut connections");
    Outcome r = run({cut, cut, cut});
    EXPECT_EQ(r.models, (std::vector<std::string>{"gemini-3.5-flash-lite", "gemini-3.8-flash", "gemini-3.7-flash"}));
    // Cuts end the call after three attempts, each on another model, whereas rate limits went on
    // to six.
    EXPECT_EQ(r.waits, (std::vector<long>{3, 10}));
    EXPECT_EQ(r.notices.size(), 2u);
    // The text of kCut says that nothing was retried, which is no longer true after three
    // attempts, so the final error has a text of its own.
    EXPECT_EQ(r.result, std::unexpected(std::string("Conexión interrumpida; resultado ambiguo tras reintentar.")));
  }
  {
    SCOPED_TRACE("failures that are not passing, whatever their words");
    // A success waits behind each failure, so a wrong retry would show as a second model and a
    // result. The last text has the words of a cut connection and a 429, yet its code is Failed:
    // the code decides, not the text.
    for (const GenerationError& failure :
         {GenerationError{Failed, "Cliente no disponible"}, GenerationError{Stopped, std::string(kStoppedBeforeSending)},
          GenerationError{Failed, "Google rechazó ADC (HTTP 401). Reconecta tu cuenta. [HTTP 401]"},
          GenerationError{Failed, "Proxy: Conexión interrumpida (HTTP 429)"}}) {
      Outcome r = run({failure, kSuccess});
      EXPECT_EQ(r.models.size(), 1u) << failure.text;
      EXPECT_TRUE(r.notices.empty()) << failure.text;
      EXPECT_EQ(r.result, std::unexpected(failure.text));
    }
  }
  {
    SCOPED_TRACE("every passing failure is tried again");
    for (const GenerationError& failure :
         {kCut, kLimited, kIncomplete, GenerationError{Interrupted, "Streaming interrumpido; no se reintentó"},
          GenerationError{ServiceError, "Google interrumpió la respuesta; no se reintentó."},
          GenerationError{Refused, "Google rechazó la solicitud; no se reintentó. [HTTP 503]"}}) {
      Outcome r = run({failure, kSuccess});
      EXPECT_EQ(r.models.size(), 2u) << failure.text;
      EXPECT_TRUE(r.result.has_value()) << failure.text;
    }
  }
  {
    SCOPED_TRACE("a success after a failure");
    Outcome r = run({GenerationError{Interrupted, "Streaming interrumpido; no se reintentó"}, kSuccess});
    // The wait is the same 3 s as after a cut connection, but this failure sends no notice.
    EXPECT_EQ(r.waits, (std::vector<long>{3}));
    EXPECT_TRUE(r.notices.empty());
    ASSERT_TRUE(r.result.has_value());
  }
  {
    SCOPED_TRACE("retries used up");
    Outcome r = run({kIncomplete, kIncomplete, kIncomplete});
    EXPECT_EQ(r.result, std::unexpected(std::string("Respuesta incompleta o bloqueada por Google tras reintentar.")));
  }
}

TEST(AlternateModelTest, NamesTheNextModelUnlessToolsWereUsed) {
  // The second entry has no parts and the third has parts that are not a list. Both must be passed
  // over without an error and without counting as tool use.
  const json plain = json::array({json{{"parts", json::array({json{{"text", "hola"}}})}, {"role", "user"}},
                                  json{{"role", "model"}}, json{{"parts", "no es lista"}}});
  // The value is null on purpose: the presence of the key is enough to rule out another model.
  const json with_call = json::array({json{{"parts", json::array({json{{"functionCall", nullptr}}})}}});
  // The tool answer is in the second part, so looking at the first part alone would miss it.
  const json with_answer = json::array({json{{"parts", json::array({json{{"text", "a"}}, json{{"functionResponse", 1}}})}}});
  EXPECT_EQ(alternate_gemini_model("gemini-3.7-flash", plain), "gemini-3.1-pro-preview");
  EXPECT_EQ(alternate_gemini_model("gemini-3.5-flash-lite", plain), "gemini-3.7-flash");
  EXPECT_EQ(alternate_gemini_model("gemini-3.1-pro-preview", plain), "gemini-3.7-flash");
  // Names are compared exactly. The trailing space makes this an unknown name, which gets the same
  // alternate as the other models and not the one for gemini-3.7-flash.
  EXPECT_EQ(alternate_gemini_model("gemini-3.7-flash ", plain), "gemini-3.7-flash");
  EXPECT_EQ(alternate_gemini_model("gemini-3.7-flash", with_call), std::nullopt);
  EXPECT_EQ(alternate_gemini_model("gemini-3.5-flash-lite", with_answer), std::nullopt);
}

class PlainGenerationCloudTest : public testing::CloudFixture {};

TEST_F(PlainGenerationCloudTest, SendsThePromptAloneToTheLightModelAndRetriesARateLimit) {
  CloudConnection cloud(settings());
  // Only the first request has a queued answer. The second gets the fake's default one, whose text
  // is the "Hola." expected below.
  fake_.peer().enqueue("generate", peers::ScriptedAnswer::json(429, "{}"));
  FakeWaitClock clock;
  auto result = stream_generate_plain(cloud, "tok-3", "Extrae lo que vale", clock);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ((*result)["content"], "Hola.");
  // This is the first wait of the rate-limit script above, spent on the fake clock only.
  EXPECT_EQ(clock.elapsed_ms(), 10'000);
  const auto sent = fake_.peer().received("generate");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& request : sent) {
    EXPECT_NE(request.target.find("/models/gemini-3.5-flash-lite:streamGenerateContent"), std::string::npos);
    const json body = json::parse(request.body);
    EXPECT_EQ(body["contents"], json::parse(R"([{"parts":[{"text":"Extrae lo que vale"}],"role":"user"}])"));
    EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], "LOW");
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], 8192);
    EXPECT_FALSE(body.contains("tools"));
  }
}

}  // namespace
}  // namespace kavro::vertex
