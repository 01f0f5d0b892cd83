/*
 * Drives read_generation_stream over a real HTTP client against local peers, to check which
 * failure each way of ending a call gives. Every test goes through call(), which posts a minimal
 * request, reads the streamed answer and hands its texts to a replaceable sink. The scripted fake
 * covers statuses, pieces, delays and dropped bodies, while raw peers cover connections that never
 * yield an answer. What the sink has collected stays in the fixture from one call to the next, so
 * a test that makes several calls must allow for earlier messages.
 */
#include "vertex/generation/stream_call.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "vertex/generation/cancellation.hpp"
#include "peers/cloud_fake.hpp"
#include "peers/raw_peer.hpp"

namespace kavro::vertex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::BodyStep;
using peers::RawPeer;
using peers::ScriptedAnswer;
using peers::sse_event;
using peers::text_event;

class StreamCallTest : public ::testing::Test {
 protected:
  // A null stop means that the call cannot be stopped, and without a timeout it has no limit from
  // here, so a peer that never answers needs one of the two or the test would hang.
  std::expected<json, GenerationError> call(const std::string& base, const std::atomic<bool>* stop = nullptr,
                                        std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    common::http::Request request;
    request.method = "POST";
    request.url = base + "/v1/projects/p/locations/global/publishers/google/models/m:streamGenerateContent?alt=sse";
    request.body = "{}";
    request.total_timeout = timeout;
    auto exchange = client_->start(std::move(request));
    return whole_answer(read_generation_stream(exchange, "m", "LOW", stop, sink_));
  }
  // An empty string stands for success, so a comparison with a failure text also fails when the
  // call unexpectedly succeeds.
  std::string error_of(const std::expected<json, GenerationError>& result) { return result ? "" : result.error().text; }
  // The function returns void because ASSERT_FALSE needs that. A failed assertion leaves only this
  // helper, and the calling test goes on. Code and text are compared together.
  static void expect_failure(const std::expected<json, GenerationError>& result, GenerationFailure code,
                             std::string_view text) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), (GenerationError{code, std::string(text)}));
  }

  std::shared_ptr<common::http::HttpClient> client_ = common::http::HttpClient::create({}).value();
  std::vector<json> messages_;
  // The sink is a member so that a test can replace it before a call, as the stop test does.
  GenerationSink sink_ = [this](const json& message) { messages_.push_back(message); };
  peers::CloudFake fake_{"ana@example.com"};
};

TEST_F(StreamCallTest, AStreamedAnswerIsReadPieceByPiece) {
  const std::string event = sse_event(text_event({"Hola"}));
  // The first event is cut after nine bytes, so three pieces are sent for two events. The two
  // messages expected below show that the sink is called per text and not per piece.
  fake_.peer().enqueue("generate", peers::sse_stream({event.substr(0, 9), event.substr(9), sse_event(text_event({"!"}, "STOP"))}));
  auto result = call(fake_.base_url());
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ((*result)["content"], "Hola!");
  EXPECT_EQ(messages_.size(), 2u);
}

TEST_F(StreamCallTest, StatusesOtherThan200AreRefusedWithTheirTexts) {
  // 204 and 201 are in the list because success codes other than 200 are refused too.
  for (int status : {401, 403, 404, 429, 503, 204, 201}) {
    fake_.peer().enqueue("generate", ScriptedAnswer::json(status, R"({"error":{"code":1}})"));
    EXPECT_EQ(call(fake_.base_url()), std::unexpected(generation_status_failure(status))) << status;
  }
  fake_.peer().enqueue("generate", ScriptedAnswer::json(429, "{}"));
  const std::string quota = error_of(call(fake_.base_url()));
  // The first and last positions differ only if the status is in the text at least twice. If it
  // were absent, both would be npos and the check would fail.
  EXPECT_NE(quota.find("HTTP 429"), quota.rfind("HTTP 429"));
}

TEST_F(StreamCallTest, TransportFailuresBeforeAndDuringTheBody) {
  RawPeer closing(RawPeer::Mode::close_before_head);
  expect_failure(call(closing.base_url()), GenerationFailure::Ambiguous, kConnectionAmbiguous);
  RawPeer silent(RawPeer::Mode::never_answer);
  // The peer never answers, so the 300 ms timeout ends the call. The failure is the same as for a
  // closed connection, because in both cases the request may have been carried out.
  expect_failure(call(silent.base_url(), nullptr, 300ms), GenerationFailure::Ambiguous, kConnectionAmbiguous);

  ScriptedAnswer dropped = peers::sse_stream({sse_event(text_event({"parcial"}))});
  dropped.body.push_back(BodyStep{"", 0ms, true});
  fake_.peer().enqueue("generate", dropped);
  expect_failure(call(fake_.base_url()), GenerationFailure::Interrupted, kStreamInterrupted);
  EXPECT_EQ(messages_.size(), 1u);  // what was sent stays sent

  // The second event is due after 5 s but the call may last only 500 ms. Once the body has begun,
  // a timeout counts as an interrupted stream and no longer as an ambiguous connection.
  ScriptedAnswer slow = peers::sse_stream({sse_event(text_event({"a"}))});
  slow.body.push_back(BodyStep{sse_event(text_event({"b"}, "STOP")), 5s});
  fake_.peer().enqueue("generate", slow);
  expect_failure(call(fake_.base_url(), nullptr, 500ms), GenerationFailure::Interrupted, kStreamInterrupted);
}

TEST_F(StreamCallTest, AStopIsAnsweredWithTheTextOfWhereItWasSeen) {
  std::atomic<bool> stop{false};
  // The thread writes to stop by reference, so it must be joined before stop goes out of scope and
  // before stop is set back to false. Otherwise a late write could stop the next call.
  auto stop_after = [&stop](std::chrono::milliseconds delay) {
    return std::thread([&stop, delay] {
      std::this_thread::sleep_for(delay);
      stop = true;
    });
  };

  // While the service has not answered.
  RawPeer silent(RawPeer::Mode::never_answer);
  std::thread stopper = stop_after(150ms);
  expect_failure(call(silent.base_url(), &stop), GenerationFailure::Stopped, kStoppedWhileWaiting);
  stopper.join();

  // While a slow body streams.
  stop = false;
  ScriptedAnswer slow = peers::sse_stream({sse_event(text_event({"a"}))});
  slow.body.push_back(BodyStep{sse_event(text_event({"b"}, "STOP")), 10s});
  fake_.peer().enqueue("generate", slow);
  stopper = stop_after(300ms);
  // The first event has had time to arrive, but the reader is waiting for the next one, so the
  // text is that of waiting and not that of a stop between pieces.
  expect_failure(call(fake_.base_url(), &stop), GenerationFailure::Stopped, kStoppedWhileWaiting);
  stopper.join();

  // Between pieces: the piece that arrived is handled first.
  stop = false;
  // The slow call above may have left its text here, which would satisfy the count at the end by
  // itself.
  messages_.clear();
  // Setting the flag from inside the sink makes the stop fall exactly while a piece is being
  // handled, without depending on a timer.
  sink_ = [&](const json& message) {
    messages_.push_back(message);
    stop = true;
  };
  fake_.peer().enqueue("generate", peers::sse_stream({sse_event(text_event({"a"})), sse_event(text_event({"b"}, "STOP"))}));
  expect_failure(call(fake_.base_url(), &stop), GenerationFailure::Stopped, kStoppedBetweenChunks);
  // The count is a lower bound because both events may be received as one piece, and then both are
  // handled before the stop is noticed.
  EXPECT_GE(messages_.size(), 1u);
}

}  // namespace
}  // namespace kavro::vertex

namespace kavro::vertex {
namespace {

// The fake's model turns and faults read as the real service's would.
TEST_F(StreamCallTest, TheFakesModelTurnsAndFaultsReadAsTheServicesWould) {
  const json plan_args{{"items", json::array({json{{"content", "Leer"}, {"status", "in_progress"}}})}};
  fake_.peer().enqueue(
      "generate",
      peers::model_stream({peers::model_chunk({peers::thought_part("pienso"), peers::text_part("Miro ")}),
                           peers::model_chunk({peers::text_part("el plan"), peers::call_part("kavro_plan", plan_args)},
                                              "STOP", 321,
                                              {peers::grounding_chunk("https://a.example/x", "a.example", "A")})},
                          5ms));
  auto result = call(fake_.base_url());
  ASSERT_TRUE(result.has_value()) << result.error().text;
  // The thought is left out of the content, and the texts of the two chunks are joined.
  EXPECT_EQ((*result)["content"], "Miro el plan");
  EXPECT_EQ((*result)["calls"], json::array({json{{"args", plan_args}, {"name", "kavro_plan"}}}));
  EXPECT_EQ((*result)["usage"]["totalTokenCount"], 321);
  EXPECT_EQ((*result)["finish_reason"], "STOP");
  EXPECT_EQ((*result)["grounding"][0]["groundingChunks"][0]["web"]["domain"], "a.example");
  // Neither the thought nor the function call reaches the sink; the call is found only in the
  // result.
  EXPECT_EQ(messages_, (std::vector<json>{json{{"text", "Miro "}}, json{{"text", "el plan"}}}));

  // A request that an answer is waiting for takes it before the plain queue.
  fake_.peer().enqueue("generate", peers::closed_before_head());
  fake_.peer().enqueue_matching("generate", peers::body_contains("{}"), peers::status_answer(404, "{}"));
  // The 404 is taken first although the closed connection was queued before it, and the next call
  // then finds that one still waiting.
  EXPECT_EQ(error_of(call(fake_.base_url())), generation_status_text(404));
  expect_failure(call(fake_.base_url()), GenerationFailure::Ambiguous, kConnectionAmbiguous);

  // The chunk carries a STOP, yet the call must fail: a body that breaks off does not become an
  // answer.
  fake_.peer().enqueue("generate", peers::stream_dropped_after({peers::model_chunk({peers::text_part("Hola")}, "STOP")}, 20));
  expect_failure(call(fake_.base_url()), GenerationFailure::Interrupted, kStreamInterrupted);
  EXPECT_EQ(peers::model_of(fake_.peer().received("generate").back()), "m");
}

}  // namespace
}  // namespace kavro::vertex
