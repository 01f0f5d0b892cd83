// The stream reader and the provider call against fake providers over real loopback HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/cancel_flag.hpp"
#include "gateway/adapters/provider_client.hpp"
#include "gateway/adapters/provider_event_text.hpp"
#include "gateway/adapters/openai_stream_object.hpp"
#include "gateway/adapters/provider_stream.hpp"
#include "peers/provider_fakes.hpp"
#include "records/json_members.hpp"
#include "records/json_text_reader.hpp"
#include "peers/raw_peer.hpp"
#include "provider_fixture.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using peers::ProviderDialect;
using peers::ProviderFake;
using peers::ScriptedAnswer;
using testing::endpoints_for;

const std::vector<ChatMessage> kMessages = {{"system", "Eres breve."}, {"user", "Hola"}};

struct Call {
  std::expected<AdapterReply, GatewayFailure> reply;
  std::vector<std::string> deltas;
};

Call call(Provider provider, ProviderFake& fake, std::string_view model, common::CancelFlag cancel = nullptr,
          std::optional<std::string> key = "test-key-123456") {
  Call out;
  if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
  out.reply = prepare_adapter(provider, model, key, kMessages, cancel,
                              [&](std::string_view text) { out.deltas.emplace_back(text); },
                              endpoints_for(provider, fake.base_url()));
  return out;
}

std::string chunk(std::string_view model, const json& delta, const json& finish = nullptr) {
  return peers::sse_data({{"model", model}, {"choices", json::array({{{"delta", delta}, {"finish_reason", finish}}})}});
}

TEST(ProviderStream, EachDialectStreamsItsAnswerWithUsage) {
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"llama-g"});
  ProviderFake gemini(ProviderDialect::gemini, "/v1beta", {"gemini-3.5-flash"});
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  struct Case {
    Provider provider;
    ProviderFake* fake;
    std::string model;
    std::uint64_t input, output;
  } cases[] = {{Provider::groq, &groq, "llama-g", 7, 3},
               {Provider::gemini, &gemini, "gemini-3.5-flash", 11, 4},
               {Provider::ollama, &ollama, "llama3.2:3b", 9, 2}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(provider_name(c.provider)));
    Call result = call(c.provider, *c.fake, c.model);
    ASSERT_TRUE(result.reply.has_value()) << result.reply.error().text();
    EXPECT_EQ(result.reply->content, ProviderFake::kDefaultAnswer);
    EXPECT_EQ(result.deltas, (std::vector<std::string>{"Hola ", "desde el proveedor."}));
    EXPECT_EQ(result.reply->usage.http_status, 200);
    EXPECT_EQ(result.reply->usage.input_tokens, c.input);
    EXPECT_EQ(result.reply->usage.output_tokens, c.output);
  }
}

// A thinking model bills the tokens it spent thinking as output: the output count adds them,
// whether the answer arrives in several events or in one.
TEST(ProviderStream, GeminiOutputCountsTheThinkingTokens) {
  ProviderFake gemini(ProviderDialect::gemini, "/v1beta", {"gemini-3.5-flash"});
  const struct {
    std::string name;
    std::vector<std::string> pieces;
    std::optional<std::uint64_t> thoughts;
    std::uint64_t output;
  } cases[] = {
      {"streamed", {"Hola ", "desde el proveedor."}, 100, 101},
      {"whole", {"Hola desde el proveedor."}, 100, 101},
      {"without thinking", {"Hola ", "desde el proveedor."}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peers::GeminiEnding ending;
    ending.candidates_tokens = 1;
    ending.thoughts_tokens = c.thoughts;
    gemini.peer().enqueue("chat", peers::gemini_stream(c.pieces, ending));
    Call result = call(Provider::gemini, gemini, "gemini-3.5-flash");
    ASSERT_TRUE(result.reply.has_value()) << result.reply.error().text();
    EXPECT_EQ(result.reply->content, ProviderFake::kDefaultAnswer);
    EXPECT_EQ(result.reply->usage.input_tokens, 11u);
    EXPECT_EQ(result.reply->usage.output_tokens, c.output);
  }
}

// An answer that stopped at its token limit is returned as it came, marked as cut; an answer
// that finished for any other reason is not.
TEST(ProviderStream, AnAnswerCutAtItsLengthIsMarkedTruncated) {
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"llama-g"});
  ProviderFake gemini(ProviderDialect::gemini, "/v1beta", {"gemini-3.5-flash"});
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  const std::vector<std::string> pieces = {"Hola ", "desde el proveedor."};
  const auto gemini_ending = [&](std::string reason) {
    peers::GeminiEnding ending;
    ending.finish_reason = std::move(reason);
    return peers::gemini_stream(pieces, ending);
  };
  struct Case {
    std::string name;
    Provider provider;
    ProviderFake* fake;
    std::string model;
    ScriptedAnswer answer;
    bool truncated;
  } cases[] = {
      {"length", Provider::groq, &groq, "llama-g",
       peers::openai_stream("llama-g", pieces, peers::StreamUsage{7, 3}, true, "length"), true},
      {"stop", Provider::groq, &groq, "llama-g", peers::openai_stream("llama-g", pieces), false},
      {"content_filter", Provider::groq, &groq, "llama-g",
       peers::openai_stream("llama-g", pieces, peers::StreamUsage{7, 3}, true, "content_filter"), false},
      {"MAX_TOKENS", Provider::gemini, &gemini, "gemini-3.5-flash", gemini_ending("MAX_TOKENS"), true},
      {"STOP", Provider::gemini, &gemini, "gemini-3.5-flash", gemini_ending("STOP"), false},
      {"done_reason length", Provider::ollama, &ollama, "llama3.2:3b",
       peers::ollama_stream("llama3.2:3b", pieces, true, "length"), true},
      {"done_reason stop", Provider::ollama, &ollama, "llama3.2:3b", peers::ollama_stream("llama3.2:3b", pieces),
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(provider_name(c.provider)) + " " + c.name);
    c.fake->peer().enqueue("chat", c.answer);
    Call result = call(c.provider, *c.fake, c.model);
    ASSERT_TRUE(result.reply.has_value()) << result.reply.error().text();
    EXPECT_EQ(result.reply->content, ProviderFake::kDefaultAnswer);
    EXPECT_EQ(result.deltas, pieces);
    EXPECT_EQ(result.reply->truncated, c.truncated);
  }
}

TEST(ProviderStream, FaultsOfTheStreamEndTheCallWithTheirCode) {
  const std::string m = "llama-g";
  std::string over_total;
  for (int i = 0; i < 9; ++i) over_total += ": " + std::string(120'000, 'c') + "\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;  // a code, or "" for success
  } cases[] = {
      {"tool call, even null", {chunk(m, {{"tool_calls", nullptr}})}, "TOOL_EXECUTION_FORBIDDEN"},
      {"function call", {chunk(m, {{"function_call", {{"name", "x"}}}})}, "TOOL_EXECUTION_FORBIDDEN"},
      {"error member", {peers::sse_data({{"error", {{"message", "x"}}}})}, "PROVIDER_STREAM_ERROR"},
      {"another model", {chunk(m + ":latest", {{"content", "a"}})}, "PROVIDER_MODEL_IDENTITY_MISMATCH"},
      {"not JSON", {"data: {oops\n\n"}, "STREAM_JSON_ERROR"},
      {"invalid UTF-8", {"data: {\"x\":\"\xC3\x28\"}\n\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      // A line that is not valid UTF-8 is uncertain whatever else is wrong with it, wherever the
      // bad byte stands: in a comment or a field, outside the object, after "[DONE]", in a line
      // that is not JSON or is over its limit, in an object of another model.
      {"invalid UTF-8 in a comment", {": \xFF\n", chunk(m, {{"content", "ok"}}, "stop")}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 in a field", {"event: \xC3\n", chunk(m, {{"content", "ok"}}, "stop")}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 before the field's name", {"\xFF" "data: [DONE]\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 after the object", {"data: {\"model\":\"llama-g\"}\xE2\x82\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 after [DONE]", {chunk(m, {{"content", "ok"}}), "data: [DONE]\xFF\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 in a line that is not JSON", {"data: {oops \xFF\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 in a line over 128 KiB", {"data: " + std::string(131'100, 'a') + "\xFF\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 in another model's object",
       {"data: {\"model\":\"other\",\"choices\":[{\"delta\":{\"content\":\"\xED\xA0\x80\"}}]}\n"},
       "STREAM_OUTCOME_UNCERTAIN"},
      {"invalid UTF-8 in a member never read", {"data: {\"id\":\"\xC0\xAF\",\"choices\":[]}\n"}, "STREAM_OUTCOME_UNCERTAIN"},
      {"line over 128 KiB", {"data: " + std::string(131'100, 'a') + "\n"}, "STREAM_LIMIT"},
      {"over 1 MiB in all", {over_total}, "STREAM_LIMIT"},
      {"no finish mark", {chunk(m, {{"content", "a"}})}, "INCOMPLETE_PROVIDER_OUTPUT"},
      {"only white space", {chunk(m, {{"content", " \n "}}, "stop"), "data: [DONE]\n"}, "INCOMPLETE_PROVIDER_OUTPUT"},
      {"secret-like answer", {chunk(m, {{"content", "clave -----BEGIN PRIVATE KEY-----"}}, "stop")}, "SENSITIVE_OUTPUT_BLOCKED"},
      {"secret split across pieces",
       {chunk(m, {{"content", std::string(300, 'x') + " -----BE"}}), chunk(m, {{"content", "GIN KEY"}}, "stop")},
       "SENSITIVE_OUTPUT_BLOCKED"},
      {"finish without [DONE]", {chunk(m, {{"content", "ok"}}, "stop")}, ""},
      {"fields and comments skipped, [DONE] with spaces",
       {": ping\n", "event: x\nid: 3\nretry: 10\n", chunk(m, {{"content", "ok"}}), "data:[DONE]   \n"}, ""},
      {"lines split across pieces, several lines in one piece",
       {"data: {\"model\":\"llama-g\",\"choi", "ces\":[{\"delta\":{\"content\":\"o\"}}]}\n\ndata: {\"choices\":[{\"delta\":",
        "{\"content\":\"k\"},\"finish_reason\":\"stop\"}]}\n", "\ndata: [DO", "NE]\n"},
       ""},
      {"answer of exactly 32 KiB", {chunk(m, {{"content", std::string(32'768, 'a')}}, "stop")}, ""},
      {"answer over 32 KiB", {chunk(m, {{"content", std::string(32'768, 'a')}}), chunk(m, {{"content", "b"}}, "stop")},
       "OUTPUT_LIMIT"},
  };
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {m});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    groq.peer().enqueue("chat", ScriptedAnswer::chunks(200, "text/event-stream", c.pieces));
    Call result = call(Provider::groq, groq, m);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.reply.has_value()) << result.reply.error().text();
    } else {
      ASSERT_FALSE(result.reply.has_value());
      EXPECT_EQ(result.reply.error().text(), c.expected);
    }
  }
  // The piece that crosses 32 KiB never reaches the caller.
  groq.peer().enqueue("chat", ScriptedAnswer::chunks(200, "text/event-stream",
                                                     {chunk(m, {{"content", std::string(32'768, 'a')}}),
                                                      chunk(m, {{"content", "b"}}, "stop")}));
  Call over = call(Provider::groq, groq, m);
  EXPECT_EQ(over.deltas.size(), 1u);
}

// The piece that completes a marker begun in the pieces before it is stopped before it reaches
// the caller, however far back the marker begins and whatever the characters before it.
TEST(ProviderStream, APieceCompletingASplitMarkerNeverReachesTheCaller) {
  const std::string m = "llama-g";
  const struct {
    std::string first;
    std::string second;
  } cases[] = {
      {std::string(300, 'x') + " -----BE", "GIN KEY"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80 AUTHORIZATION: BEARE", "R x"},  // after its 20th character
      {"A", "UTHORIZATION: BEARER x"},
      {"\xC3\xB1 PRIVATE_\xE2\x84\xAA" "E", "Y"},  // the Kelvin sign lowers to one byte
      {std::string(40, 'a') + "\xCE\xA3\xCE\xA3 api_", "key=1"},
  };
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {m});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    groq.peer().enqueue("chat", ScriptedAnswer::chunks(200, "text/event-stream",
                                                       {chunk(m, {{"content", c.first}}),
                                                        chunk(m, {{"content", c.second}}, "stop")}));
    Call result = call(Provider::groq, groq, m);
    ASSERT_FALSE(result.reply.has_value());
    EXPECT_EQ(result.reply.error().text(), "SENSITIVE_OUTPUT_BLOCKED");
    EXPECT_EQ(result.deltas, std::vector<std::string>{c.first});
  }
}

TEST(ProviderStream, LineLimitCountsTheLineFeed) {
  const std::string m = "llama-g";
  std::string body = chunk(m, {{"content", "ok"}}, "stop");
  body.pop_back();  // one line feed: the event is one line
  std::string padded = body.substr(0, body.size() - 1) + std::string(131'072 - body.size(), ' ') + "\n";
  ASSERT_EQ(padded.size(), 131'072u);
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {m});
  groq.peer().enqueue("chat", ScriptedAnswer::chunks(200, "text/event-stream", {padded}));
  EXPECT_TRUE(call(Provider::groq, groq, m).reply.has_value());
  groq.peer().enqueue("chat", ScriptedAnswer::chunks(200, "text/event-stream", {" " + padded}));
  EXPECT_EQ(call(Provider::groq, groq, m).reply.error().text(), "STREAM_LIMIT");
}

TEST(ProviderStream, OllamaLinesAreWholeJsonAndToolCallsAreRefused) {
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  ollama.peer().enqueue("chat", ScriptedAnswer::chunks(200, "application/x-ndjson", {"data: {\"done\":true}\n"}));
  EXPECT_EQ(call(Provider::ollama, ollama, "llama3.2:3b").reply.error().text(), "STREAM_JSON_ERROR");
  ollama.peer().enqueue("chat", ScriptedAnswer::chunks(200, "application/x-ndjson",
                                                       {R"({"message":{"content":"a","tool_calls":[]},"done":true})" "\n"}));
  EXPECT_EQ(call(Provider::ollama, ollama, "llama3.2:3b").reply.error().text(), "TOOL_EXECUTION_FORBIDDEN");
  // The last object needs no line feed.
  ollama.peer().enqueue("chat", ScriptedAnswer::chunks(200, "application/x-ndjson",
                                                       {R"({"message":{"content":"fin"},"done":true})"}));
  EXPECT_EQ(call(Provider::ollama, ollama, "llama3.2:3b").reply->content, "fin");
}

TEST(ProviderStream, BrokenBodyIsUncertainAndCancelStopsBetweenReads) {
  const std::string m = "llama-g";
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {m});
  ScriptedAnswer broken = ScriptedAnswer::chunks(200, "text/event-stream", {chunk(m, {{"content", "a"}})});
  broken.body.push_back({.bytes = chunk(m, {{"content", "b"}}), .delay = {}, .drop = true});
  groq.peer().enqueue("chat", broken);
  Call cut = call(Provider::groq, groq, m);
  EXPECT_EQ(cut.reply.error().text(), "STREAM_OUTCOME_UNCERTAIN");
  EXPECT_EQ(cut.deltas, std::vector<std::string>{"a"});

  ScriptedAnswer slow = ScriptedAnswer::chunks(200, "text/event-stream", {chunk(m, {{"content", "a"}})});
  slow.body.push_back({.bytes = chunk(m, {{"content", "b"}}, "stop"), .delay = std::chrono::seconds(20), .drop = false});
  groq.peer().enqueue("chat", slow);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> deltas;
  auto reply = prepare_adapter(Provider::groq, m, "test-key-123456", kMessages, cancel,
                               [&](std::string_view t) {
                                 deltas.emplace_back(t);
                                 cancel->store(true);
                               },
                               endpoints_for(Provider::groq, groq.base_url()));
  EXPECT_EQ(reply.error().text(), "CANCELLED");
  EXPECT_EQ(deltas, std::vector<std::string>{"a"});
}

TEST(ProviderResponse, DialectsReadTextCountsAndFinishMarks) {
  auto gemini = parse_provider_response(json::parse(R"({"candidates":[{"content":{"parts":[
      {"text":"pensando","thought":true},{"text":"A","thought":false},{"text":"B"}]},"finishReason":"STOP"}],
      "usageMetadata":{"promptTokenCount":5,"candidatesTokenCount":-1,"cachedContentTokenCount":2}})"),
                                        Provider::gemini);
  ASSERT_TRUE(gemini.has_value());
  EXPECT_EQ(gemini->text, "AB");
  EXPECT_TRUE(gemini->done);
  EXPECT_EQ(gemini->input_tokens, 5u);
  EXPECT_FALSE(gemini->output_tokens.has_value());
  EXPECT_EQ(gemini->cache_tokens, 2u);
  EXPECT_EQ(parse_provider_response(json::parse(R"({"candidates":[{"content":{"parts":[{"functionCall":{}}]}}]})"),
                                    Provider::gemini)
                .error().text(),
            "TOOL_EXECUTION_FORBIDDEN");

  auto groq = parse_provider_response(
      json::parse(R"({"choices":[],"x_groq":{"usage":{"prompt_tokens":4,"completion_tokens":6}}})"), Provider::groq);
  EXPECT_EQ(groq->input_tokens, 4u);
  EXPECT_EQ(groq->output_tokens, 6u);
  auto both = parse_provider_response(
      json::parse(R"({"usage":{"prompt_tokens":1,"prompt_tokens_details":{"cached_tokens":3}},
                      "x_groq":{"usage":{"prompt_tokens":4,"completion_tokens":6}}})"),
      Provider::groq);
  EXPECT_EQ(both->input_tokens, 1u);
  EXPECT_EQ(both->output_tokens, 6u);
  EXPECT_EQ(both->cache_tokens, 3u);
  EXPECT_EQ(part_function_call(json::parse(R"({"functionCall":{"name":"click"}})"))->at("name"), "click");
  EXPECT_FALSE(part_function_call(json::parse(R"({"text":"x"})")).has_value());
}

// A streamed object read from its text gives each dialect what the whole read of the same
// text gave: repeated keys, "-0" counts, members the rules never read and refused texts alike;
// a text nested past the readers' budget is refused wherever the depth stands. The
// OpenAI-compatible objects read straight from their text, without a value, give the same
// event or code as the checks of the whole value.
TEST(ProviderResponse, ObjectsReadFromTextAsTheWholeParseReadsThem) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string texts[] = {
      R"({"id":"c1","model":"m","choices":[{"index":0,"delta":{"content":"Hola"},"finish_reason":null}]})",
      R"({"choices":[{"delta":{"content":"a","content":"b"},"finish_reason":"stop","finish_reason":null}]})",
      R"({"choices":[{"delta":{"content":"a"}},{"delta":{"tool_calls":[{"id":1}]}}]})",
      R"({"choices":[{"delta":{"function_call":null}}],"error":{"message":"x"}})",
      R"({"choices":[],"usage":{"prompt_tokens":-0,"completion_tokens":-0.0,"prompt_tokens_details":{"cached_tokens":-1}}})",
      R"({"choices":[],"usage":{"prompt_tokens":1e2,"completion_tokens":18446744073709551616},)"
      R"("x_groq":{"usage":{"prompt_tokens":4,"completion_tokens":6}}})",
      R"({"logprobs":)" + deep + R"(,"choices":[{"delta":{"content":"deep"},"finish_reason":"length"}]})",
      R"({"choices":[{"delta":{"content":"x","extra":)" + deep + R"(}}]})",
      R"({"candidates":[{"content":{"parts":[{"text":"A","thought":false},{"text":"B","thought":true}]},)"
      R"("finishReason":"MAX_TOKENS"}],"usageMetadata":{"promptTokenCount":5,"thoughtsTokenCount":-0}})",
      R"({"candidates":[{"content":{"parts":[{"functionCall":null}]}}]})",
      R"({"message":{"role":"assistant","content":"fin"},"done":true,"done_reason":"length","eval_count":-0})",
      R"({"message":{"content":"a","tool_calls":[]},"done":true})",
      R"(["not","an","object"])",
      R"({"choices":[{"delta":{"content":"\u00e1\ud83d\ude00\n"}}]})",
      R"({"choices":[{"delta":{"content":"a"}}]} x)",
      R"({"choices":[{"delta":{"content":"\ud800"}}]})",
      R"({"model":"m",})",
      "",
      R"({"model":"other","choices":[{"delta":{"content":"a"}}]})",
      R"({"model":"other","model":"m","choices":[{"delta":{"content":"a"}}]})",
      R"({"model":"m","model":7,"error":null})",
      R"({"model":"\u006d","choices":[{"delta":{"content":"a\"b\\c"},"finish_reason":"length"},)"
      R"({"delta":{"content":"\t"},"finish_reason":"stop"}]})",
      R"({"choices":[{"delta":{"tool_calls":null},"delta":{"content":"x"}},{"delta":"y","finish_reason":false}]})",
      R"({"choices":[{"delta":{"content":"x"}}],"choices":[7,{"finish_reason":"length"}]})",
      R"({"choices":{"delta":{"content":"x"}},"usage":[1],"x_groq":{"usage":{"prompt_tokens":3},"usage":{}}})",
      R"({"usage":{"prompt_tokens":5,"prompt_tokens":"5","completion_tokens":2,)"
      R"("prompt_tokens_details":{"cached_tokens":1},"prompt_tokens_details":null},"usage":{"completion_tokens":9}})",
      R"({"usage":{"prompt_tokens_details":{"cached_tokens":4,"cached_tokens":-0}},"x_groq":{"usage":{"completion_tokens":1}}})",
      R"({"choices":[{"delta":{"content":"a"}}],"error":"x","model":"other"})",
      R"({"choices":[{"delta":{"content":"\ud83d"}}]})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size() > 300 ? text.substr(0, 120) : text);
    const json whole = records::read_json_text_or_discarded(text);
    const std::optional<json> read = read_provider_event(text);
    ASSERT_EQ(read.has_value(), !whole.is_discarded());
    if (const auto straight = read_openai_stream_object(text, "m")) {
      ASSERT_TRUE(read.has_value());
      const auto expected = check_provider_object(whole, Provider::groq, "m");
      ASSERT_EQ(straight->has_value(), expected.has_value());
      if (!expected) {
        EXPECT_EQ(straight->error(), expected.error());
      } else {
        EXPECT_EQ((*straight)->text, expected->text);
        EXPECT_EQ((*straight)->done, expected->done);
        EXPECT_EQ((*straight)->truncated, expected->truncated);
        EXPECT_EQ((*straight)->input_tokens, expected->input_tokens);
        EXPECT_EQ((*straight)->output_tokens, expected->output_tokens);
        EXPECT_EQ((*straight)->cache_tokens, expected->cache_tokens);
      }
    } else {
      // Refused by the records' reader: read whole, as the stream always read it.
      EXPECT_TRUE(whole.is_discarded() || text.find(deep) != std::string::npos);
    }
    if (!read) continue;
    EXPECT_EQ(records::find_member(*read, "model") != nullptr, records::find_member(whole, "model") != nullptr);
    for (const Provider provider : {Provider::groq, Provider::gemini, Provider::ollama}) {
      const auto expected = parse_provider_response(whole, provider);
      const auto actual = parse_provider_response(*read, provider);
      ASSERT_EQ(actual.has_value(), expected.has_value());
      if (!expected) {
        EXPECT_EQ(actual.error().text(), expected.error().text());
        continue;
      }
      EXPECT_EQ(actual->text, expected->text);
      EXPECT_EQ(actual->done, expected->done);
      EXPECT_EQ(actual->truncated, expected->truncated);
      EXPECT_EQ(actual->input_tokens, expected->input_tokens);
      EXPECT_EQ(actual->output_tokens, expected->output_tokens);
      EXPECT_EQ(actual->cache_tokens, expected->cache_tokens);
    }
  }
}

TEST(ProviderResponse, GeminiOutputIsTheAnswerAndTheThinkingTokens) {
  const struct {
    std::string usage;
    std::optional<std::uint64_t> output;
  } cases[] = {
      {R"({"candidatesTokenCount":1,"thoughtsTokenCount":100})", 101},
      {R"({"candidatesTokenCount":1})", 1},
      {R"({"thoughtsTokenCount":100})", 100},
      {R"({"candidatesTokenCount":1,"thoughtsTokenCount":-1})", 1},
      {R"({"candidatesTokenCount":18446744073709551615,"thoughtsTokenCount":2})", 18446744073709551615ull},
      {R"({"promptTokenCount":5})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = parse_provider_response(json::parse(R"({"usageMetadata":)" + c.usage + "}"), Provider::gemini);
    ASSERT_TRUE(event.has_value()) << c.usage;
    EXPECT_EQ(event->output_tokens, c.output) << c.usage;
  }
}

}  // namespace
}  // namespace kavro::gateway
