// One governed generation end to end against fake providers: preflight refusals, the route and
// delta messages, the one-call question, the result, traces and history, the one fallback and
// cancellation.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "../adapters/provider_fixture.hpp"
#include "../state/state_fixture.hpp"
#include "gateway/presentation/generate.hpp"
#include "peers/provider_fakes.hpp"
#include "support/temp_dir.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using peers::ProviderDialect;
using peers::ProviderFake;
using peers::ScriptedAnswer;

const std::vector<std::string> kGroqModels = {"openai/gpt-oss-20b", "openai/gpt-oss-120b"};

Request request_of(std::string id, std::string workspace = "w1", std::string message = "Hola, ¿qué tal?") {
  return Request{.workspace = std::move(workspace),
                 .session = "s1",
                 .request_id = std::move(id),
                 .message = std::move(message),
                 .mode = "automatic",
                 .manual_model = std::nullopt,
                 .kind = "SIMPLE_ANSWER",
                 .file = std::nullopt,
                 .root_id = std::nullopt};
}

Policy groq_policy(std::string workspace, bool fallback) {
  Policy policy = default_local_policy(workspace);
  policy.version = 3;
  policy.privacy = Privacy::PUBLIC;
  policy.allowed_providers = {Provider::groq, Provider::ollama};
  policy.allowed_regions = {"PROVIDER_MANAGED", "LOCAL"};
  policy.budget_micro_usd = 2'500'000;
  policy.retain = true;
  policy.allow_fallback = fallback;
  return policy;
}

class Generate : public ::testing::Test {
 protected:
  kavro::testing::TempDir dir;
  SharedGatewayState state{testing::loaded_state(dir.path())};
  ProviderFake groq{ProviderDialect::openai_compatible, "/openai/v1", kGroqModels};
  std::mutex mutex;  // guards `messages` and `asked`
  std::vector<json> messages;
  std::vector<std::string> asked;
  std::deque<bool> answers;
  std::function<void()> on_question;

  void SetUp() override {
    auto lock = state.lock();
    lock->persisted.policies["w1"] = groq_policy("w1", true);
    lock->connections[Provider::groq] = kGroqModels;
    lock->session_credentials[Provider::groq] = "gsk_test_key_1234";
  }

  GenerateServices services() {
    GenerateServices s;
    s.confirm = [this](const std::string& title, const std::string& text) {
      std::lock_guard guard(mutex);
      asked.push_back(title + " | " + text);
      if (on_question) on_question();
      if (answers.empty()) return true;
      bool answer = answers.front();
      answers.pop_front();
      return answer;
    };
    s.endpoints = testing::endpoints_for(Provider::groq, groq.base_url());
    s.run_blocking = [](const std::function<void()>& job) {
      job();
      return true;
    };
    return s;
  }
  std::expected<json, GatewayFailure> generate(const Request& request) {
    auto result = gateway_generate(state, nullptr, request, std::string("en"),
                                   [this](const json& m) {
                                     std::lock_guard guard(mutex);
                                     messages.push_back(m);
                                   },
                                   services());
    if (!result) return std::unexpected(std::move(result.error()));
    return records::to_json_value(*result).value();  // as the command answers it
  }
  std::vector<std::string> traces(std::string_view request_id) {
    std::vector<std::string> out;
    for (const Trace& t : state.lock()->persisted.traces) {
      if (t.request_id == request_id) out.push_back(t.event + "/" + std::string(t.status.text()));
    }
    return out;
  }
};

TEST_F(Generate, AnAnswerStreamsToTheChannelAndIsRecorded) {
  auto result = generate(request_of("r1"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  std::vector<std::string> keys;
  for (const auto& [key, value] : result->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"content", "content_sha256", "cost_actual", "cost_reserved_micro_usd",
                                            "decision", "duration_ms", "format_valid", "mission_status", "origin",
                                            "structured", "trace_id", "usage", "verification"}));
  EXPECT_EQ((*result)["content"], ProviderFake::kDefaultAnswer);
  EXPECT_EQ((*result)["usage"]["input_tokens"], 7);
  const std::string model = (*result)["decision"]["model"];
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]["type"], "route");
  EXPECT_EQ(messages[0]["decision"], (*result)["decision"]);
  EXPECT_EQ(messages[1], json({{"request_id", "r1"}, {"text", "Hola "}, {"type", "delta"},
                               {"verification", "UNVERIFIED_MODEL_CONTENT"}}));
  EXPECT_EQ(messages[2]["text"], "desde el proveedor.");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find(model), std::string::npos);

  auto sent = groq.peer().received("chat");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer gsk_test_key_1234");
  EXPECT_EQ(json::parse(sent[0].body)["model"], model);

  EXPECT_EQ(traces("r1"), (std::vector<std::string>{"CONSENT/HUMAN_NATIVE_ONE_CALL_APPROVED", "ROUTE/SELECTED",
                                                    "RESULT/GENERATED_UNVERIFIED"}));
  auto lock = state.lock();
  const Trace& last = lock->persisted.traces.back();
  EXPECT_EQ(last.id, (*result)["trace_id"]);
  EXPECT_EQ(last.evidence_hash, (*result)["content_sha256"].get<std::string>());
  EXPECT_EQ(lock->persisted.acceptance_attempts.at("groq"), 1u);
  EXPECT_EQ(lock->persisted.policies.at("w1").reserved_micro_usd, (*result)["cost_reserved_micro_usd"]);
  const auto& history = lock->persisted.history.at("w1:s1");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0], (ChatMessage{"user", "Hola, ¿qué tal?"}));
  EXPECT_TRUE(lock->active_requests.empty());
  // Nothing of the key reaches the state file.
  std::ifstream in(dir.path() / "gateway-r4.json");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("gsk_test_key_1234"), std::string::npos);
}

TEST_F(Generate, PreflightRefusals) {
  Request blank = request_of("r2");
  blank.message = " \t\u3000";
  Request secret = request_of("r3");
  secret.message = "mi clave -----BEGIN PRIVATE KEY-----";
  Request mode = request_of("r4");
  mode.mode = "Local";
  Request kind = request_of("r5");
  kind.kind = "flow";
  Request file = request_of("r6");
  file.file = "notes.txt";
  Request big = request_of("r7", "w1", std::string(16'001, 'a'));
  Request large_prompt = request_of("r8", "w1", std::string(8'000, 'a'));
  const std::pair<Request, std::string> cases[] = {
      {request_of("r1", std::string(101, 'w')), "GATEWAY_REQUEST_DENIED"},
      {request_of("a b"), "GATEWAY_REQUEST_DENIED"},
      {blank, "GATEWAY_REQUEST_DENIED"},
      {secret, "GATEWAY_REQUEST_DENIED"},
      {mode, "GATEWAY_REQUEST_DENIED"},
      {kind, "GATEWAY_REQUEST_DENIED"},
      {big, "GATEWAY_REQUEST_DENIED"},
      {file, "ROOT_PERMISSION_REQUIRED"},
      {large_prompt, "CONTEXT_LIMIT"},
      {request_of("r9", "nopolicy"), "NATIVE_WORKSPACE_POLICY_REQUIRED"},
      {request_of("r9", "nopolicy"), "REQUEST_ALREADY_ACTIVE_OR_LIMIT"},  // its trace counts
  };
  for (const auto& [request, code] : cases) {
    auto result = generate(request);
    ASSERT_FALSE(result.has_value()) << request.request_id;
    EXPECT_EQ(result.error().text(), code) << request.request_id;
  }
  EXPECT_EQ(traces("r9"), std::vector<std::string>{"PREFLIGHT/NATIVE_WORKSPACE_POLICY_REQUIRED"});
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(groq.peer().count("chat"), 0u);
  // Two requests in flight refuse a third, whatever its workspace.
  {
    auto lock = state.lock();
    lock->active_requests["x1"] = ActiveRequest{"a", Provider::ollama, std::make_shared<std::atomic<bool>>(false)};
    lock->active_requests["x2"] = ActiveRequest{"b", Provider::qwen, std::make_shared<std::atomic<bool>>(false)};
  }
  EXPECT_EQ(generate(request_of("r10")).error().text(), "REQUEST_ALREADY_ACTIVE_OR_LIMIT");
  state.lock()->active_requests.erase("x2");
  state.lock()->active_requests["x2"] = ActiveRequest{"b", Provider::groq, std::make_shared<std::atomic<bool>>(false)};
  state.lock()->active_requests.erase("x1");
  EXPECT_EQ(generate(request_of("r10")).error().text(), "PROVIDER_REQUEST_ACTIVE");
  EXPECT_TRUE(traces("r10").empty());
  // A workspace whose memory delete is being asked takes no request.
  state.lock()->active_requests.clear();
  state.lock()->memory_deletes_asked.insert("w1");
  EXPECT_EQ(generate(request_of("r11")).error().text(), "REQUEST_ALREADY_ACTIVE_OR_LIMIT");
}

TEST_F(Generate, OneFallbackOnlyOnARetriableErrorBeforeAnyText) {
  groq.peer().enqueue("chat", ScriptedAnswer::json(429, "{}"));
  auto result = generate(request_of("f1"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0]["type"], "route");
  EXPECT_EQ(messages[1]["type"], "route");
  EXPECT_NE(messages[0]["decision"]["model"], messages[1]["decision"]["model"]);
  EXPECT_EQ((*result)["decision"], messages[1]["decision"]);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(traces("f1"),
            (std::vector<std::string>{"CONSENT/HUMAN_NATIVE_ONE_CALL_APPROVED", "ROUTE/SELECTED",
                                      "PROVIDER_ERROR/RATE_LIMIT", "FALLBACK/AWAITING_NATIVE_ONE_CALL_CONSENT",
                                      "CONSENT/HUMAN_NATIVE_ONE_CALL_APPROVED", "ROUTE/SELECTED",
                                      "RESULT/GENERATED_UNVERIFIED"}));
  EXPECT_EQ(state.lock()->persisted.acceptance_attempts.at("groq"), 2u);

  // Not retried: an error that is not retriable, or a second failure.
  struct Case {
    const char* id;
    std::vector<ScriptedAnswer> answers;
    std::string code;
    std::size_t chats;
  };
  std::vector<Case> cases = {
      {"f2", {ScriptedAnswer::json(401, "{}")}, "AUTHENTICATION_REJECTED", 1},
      {"f3", {ScriptedAnswer::json(500, "{}")}, "PROVIDER_HTTP_ERROR", 1},
      {"f4", {ScriptedAnswer::json(503, "{}"), ScriptedAnswer::json(429, "{}")}, "RATE_LIMIT", 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.id);
    groq.peer().clear_received();
    for (auto& a : c.answers) groq.peer().enqueue("chat", a);
    EXPECT_EQ(generate(request_of(c.id)).error().text(), c.code);
    EXPECT_EQ(groq.peer().count("chat"), c.chats);
    EXPECT_EQ(traces(c.id).back(), "RESULT/FAILED");
  }
  // Without the policy's fallback, never.
  state.lock()->persisted.policies["w1"].allow_fallback = false;
  state.lock()->persisted.policies["w1"].version = 3;
  groq.peer().clear_received();
  groq.peer().enqueue("chat", ScriptedAnswer::json(429, "{}"));
  EXPECT_EQ(generate(request_of("f6")).error().text(), "RATE_LIMIT");
  EXPECT_EQ(groq.peer().count("chat"), 1u);
}

TEST_F(Generate, ConsentAndCancellation) {
  answers = {false};
  EXPECT_EQ(generate(request_of("c1")).error().text(), "LIVE_INFERENCE_CONSENT_DENIED");
  EXPECT_EQ(traces("c1"), std::vector<std::string>{"RESULT/FAILED"});
  EXPECT_EQ(state.lock()->persisted.policies.at("w1").reserved_micro_usd, 0u);
  EXPECT_EQ(groq.peer().count("chat"), 0u);

  // Cancelled while the question is open, then yes: nothing is reserved or sent.
  on_question = [this] {
    auto lock = state.lock();
    for (auto& [id, active] : lock->active_requests) active.cancel->store(true);
  };
  EXPECT_EQ(generate(request_of("c2")).error().text(), "CANCELLED");
  EXPECT_EQ(traces("c2"), std::vector<std::string>{"RESULT/CANCELLED"});
  EXPECT_EQ(groq.peer().count("chat"), 0u);
  on_question = nullptr;

  // Cancelled during the stream: the adapter stops between reads.
  ScriptedAnswer slow = ScriptedAnswer::chunks(
      200, "text/event-stream",
      {peers::sse_data({{"choices", json::array({{{"delta", {{"content", "uno "}}}}})}})});
  slow.body.push_back({.bytes = "data: [DONE]\n\n", .delay = std::chrono::seconds(30), .drop = false});
  groq.peer().enqueue("chat", slow);
  {
    std::lock_guard guard(mutex);
    messages.clear();
  }
  std::thread canceller([this] {
    for (;;) {
      {
        std::lock_guard guard(mutex);
        if (messages.size() >= 2 && messages.back()["type"] == "delta") break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto lock = state.lock();
    for (auto& [id, active] : lock->active_requests) active.cancel->store(true);
  });
  EXPECT_EQ(generate(request_of("c3")).error().text(), "CANCELLED");
  canceller.join();
  EXPECT_EQ(traces("c3"), (std::vector<std::string>{"CONSENT/HUMAN_NATIVE_ONE_CALL_APPROVED", "ROUTE/SELECTED",
                                                    "PROVIDER_ERROR/CANCELLED", "RESULT/CANCELLED"}));
  EXPECT_TRUE(state.lock()->persisted.history.empty());
  EXPECT_TRUE(state.lock()->active_requests.empty());
}

TEST(GenerateClock, AtTheRealDateOnlyTheLocalServerRoutes) {
  kavro::testing::TempDir dir;
  auto loaded = gateway_state_load(dir.path(), std::make_shared<common::SystemWallClock>());
  ASSERT_TRUE(loaded.has_value());
  SharedGatewayState state(std::move(*loaded));
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  {
    auto lock = state.lock();
    lock->persisted.policies["w1"] = groq_policy("w1", false);
    lock->connections[Provider::groq] = kGroqModels;
    lock->session_credentials[Provider::groq] = "gsk_test_key_1234";
    lock->connections[Provider::ollama] = {"llama3.2:3b"};
    Model local;
    local.model_id = "llama3.2:3b";
    local.region = "LOCAL";
    local.context_window = 4096;
    local.input_modalities = {"text"};
    local.streaming = true;
    local.metadata_status = records::ModelMetadataStatus::LOCAL_RUNTIME_OBSERVED;
    lock->models.push_back(local);
  }
  GenerateServices services;
  services.confirm = [](const std::string&, const std::string&) { return true; };
  services.endpoints = testing::endpoints_for(Provider::ollama, ollama.base_url());
  services.run_blocking = [](const std::function<void()>& job) {
    job();
    return true;
  };
  auto result = gateway_generate(state, nullptr, request_of("l1"), std::nullopt, nullptr, services);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->decision.provider, Provider::ollama);
  EXPECT_EQ(result->content, ProviderFake::kDefaultAnswer);
  EXPECT_EQ(ollama.peer().count("chat"), 1u);
}

}  // namespace
}  // namespace kavro::gateway
