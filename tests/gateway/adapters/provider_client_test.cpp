// What the provider call sends: each provider's address, credential header and body, and the
// refusals that happen before any traffic.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gateway/adapters/provider_client.hpp"
#include "gateway/governance/builtin_catalog_text.hpp"
#include "peers/provider_fakes.hpp"
#include "peers/raw_peer.hpp"
#include "provider_fixture.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;
using peers::ProviderDialect;
using peers::ProviderFake;
using peers::ScriptedAnswer;
using testing::endpoints_for;

// Two system messages with others between them, plus a tool message: enough to show which bodies
// keep roles and order as given and which regroup them. The expected bodies below depend on this
// exact sequence.
const std::vector<ChatMessage> kMixedRoleMessages = {
    {"system", "A"}, {"user", "Hola"}, {"assistant", "Qué tal"}, {"system", "B"}, {"tool", "t"}};

// Makes one call with a flag that is not cancelled and a usable key by default. Tests of a missing
// key pass nullopt explicitly, and base points the provider at a fake.
std::expected<AdapterReply, GatewayFailure> send(Provider provider, const std::string& base, std::string_view model,
                                              std::optional<std::string> key = "test-key-123456") {
  return prepare_adapter(provider, model, key, kMixedRoleMessages, std::make_shared<std::atomic<bool>>(false), nullptr,
                         endpoints_for(provider, base));
}

// The OpenAI-style and Ollama bodies carry the messages unchanged: same order, same role names,
// both system entries kept apart.
json openai_messages() {
  json list = json::array();
  for (const auto& m : kMixedRoleMessages) list.push_back({{"content", m.content}, {"role", m.role}});
  return list;
}

TEST(ProviderCall, EachProviderGetsItsPathCredentialAndBody) {
  ProviderFake qwen(ProviderDialect::openai_compatible, "/compatible-mode/v1", {"qwen-x"});
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"g/model:1"});
  ProviderFake deepseek(ProviderDialect::openai_compatible, "", {"deepseek-chat"});
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  // What Qwen, Groq and DeepSeek share. Ollama has its own shape, with the limits under options
  // and no stream_options.
  json base = {{"max_tokens", 512}, {"messages", openai_messages()}, {"stream", true},
               {"stream_options", {{"include_usage", true}}}};
  struct Case {
    Provider provider;
    ProviderFake* fake;
    std::string model, path, auth;
    json body;
  } cases[] = {
      {Provider::qwen, &qwen, "qwen-x", "/compatible-mode/v1/chat/completions", "Bearer test-key-123456", base},
      {Provider::groq, &groq, "g/model:1", "/openai/v1/chat/completions", "Bearer test-key-123456", base},
      {Provider::deepseek, &deepseek, "deepseek-chat", "/chat/completions", "Bearer test-key-123456", base},
      {Provider::ollama, &ollama, "llama3.2:3b", "/api/chat", "",
       {{"messages", openai_messages()}, {"stream", true}, {"options", {{"num_ctx", 4096}, {"num_predict", 512}}}}},
  };
  // These adjustments address the table by position, so moving a row means moving its index here
  // too.
  cases[0].body["enable_thinking"] = false;
  // Groq gets the same limit of 512 under another name, and the old field must be gone, not merely
  // joined by the new one.
  cases[1].body.erase("max_tokens");
  cases[1].body["max_completion_tokens"] = 512;
  cases[1].body["reasoning_effort"] = "low";
  cases[2].body["thinking"] = {{"type", "disabled"}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(provider_name(c.provider)));
    // The model is filled in here, so the shared base never names one.
    c.body["model"] = c.model;
    auto reply = send(c.provider, c.fake->base_url(), c.model);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    auto got = c.fake->peer().received("chat");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, c.path);
    EXPECT_EQ(got[0].header("authorization"), c.auth);
    EXPECT_EQ(got[0].header("content-type"), "application/json");
    // Compared as parsed JSON, so key order does not matter, but an extra or missing field fails.
    EXPECT_EQ(json::parse(got[0].body), c.body);
  }
  // The local server never receives a key, even when one is given.
  EXPECT_FALSE(ollama.peer().received("chat")[0].has_header("x-goog-api-key"));
}

TEST(ProviderCall, GeminiBodyAndModelInThePath) {
  ProviderFake gemini(ProviderDialect::gemini, "/v1beta", {"gemini-3.5-flash-lite"});
  // Two models of one family are called because the thinking level depends on the model:
  // flash-lite gets "minimal" and flash gets "low".
  ASSERT_TRUE(send(Provider::gemini, gemini.base_url(), "gemini-3.5-flash-lite").has_value());
  ASSERT_TRUE(send(Provider::gemini, gemini.base_url(), "gemini-3.5-flash").has_value());
  auto got = gemini.peer().received("chat");
  ASSERT_EQ(got.size(), 2u);
  // Gemini takes the model in the path and the streaming choice in the method name and query, so
  // the whole target is checked and not just the path.
  EXPECT_EQ(got[0].target, "/v1beta/models/gemini-3.5-flash-lite:streamGenerateContent?alt=sse");
  EXPECT_EQ(got[0].header("x-goog-api-key"), "test-key-123456");
  EXPECT_FALSE(got[0].has_header("authorization"));
  // Five messages become three contents. The system texts "A" and "B" leave the conversation and
  // are joined by a newline in systemInstruction; "assistant" turns into "model", and the tool
  // message speaks as the user.
  json expected = json::parse(R"({
    "contents": [{"parts":[{"text":"Hola"}],"role":"user"},{"parts":[{"text":"Qué tal"}],"role":"model"},
                 {"parts":[{"text":"t"}],"role":"user"}],
    "generationConfig": {"maxOutputTokens":512,"thinkingConfig":{"thinkingLevel":"minimal"}},
    "systemInstruction": {"parts":[{"text":"A\nB"}]}})");
  EXPECT_EQ(json::parse(got[0].body), expected);
  EXPECT_EQ(json::parse(got[1].body)["generationConfig"]["thinkingConfig"]["thinkingLevel"], "low");
  // Without a system message the instruction is still sent, empty.
  EXPECT_EQ(build_gemini_request("m", {{"user", "x"}})["systemInstruction"]["parts"][0]["text"], "");
  // Only the system messages: no contents; any role but "assistant" speaks as the user.
  EXPECT_EQ(build_gemini_request("m", {{"system", "A"}, {"system", "B"}})["contents"], json::array());
  // The role match is exact: "Assistant" with a capital is not "assistant", so it becomes the
  // user.
  EXPECT_EQ(build_gemini_request("m", {{"tool", "r"}, {"Assistant", "s"}})["contents"],
            json::parse(R"([{"parts":[{"text":"r"}],"role":"user"},{"parts":[{"text":"s"}],"role":"user"}])"));
}

TEST(ProviderCall, RefusalsBeforeAnyTraffic) {
  ProviderFake gemini(ProviderDialect::gemini, "/v1beta", {});
  ProviderFake deepseek(ProviderDialect::openai_compatible, "", {});
  // Providers that are not enabled are pointed at the Gemini fake, so a request that slipped out
  // would show up in its count at the end.
  EXPECT_EQ(send(Provider::openai, gemini.base_url(), "gpt").error().text(), "ADAPTER_PREPARED_NOT_ENABLED");
  EXPECT_EQ(send(Provider::anthropic, gemini.base_url(), "claude").error().text(), "ADAPTER_PREPARED_NOT_ENABLED");
  // A Gemini id becomes part of the path, where a slash or colon would change the target. The rule
  // is not shared by all providers: Groq accepts "g/model:1" above.
  for (std::string_view id : {"models/x", "a:b", "a b", "é"}) {
    EXPECT_EQ(send(Provider::gemini, gemini.base_url(), id).error().text(), "MODEL_ID_DENIED") << id;
  }
  EXPECT_EQ(send(Provider::deepseek, deepseek.base_url(), "deepseek-chat", std::nullopt).error().text(), "CREDENTIAL_REQUIRED");
  // OpenAI is not enabled and no key is given either, yet the answer is CANCELLED: the flag is
  // looked at before those checks.
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(prepare_adapter(Provider::openai, "x", std::nullopt, kMixedRoleMessages, cancel, nullptr, {}).error().text(), "CANCELLED");
  // Counted after all the refusals, so a single request from any of the calls aimed at these fakes
  // would show.
  EXPECT_EQ(gemini.peer().received().size(), 0u);
  EXPECT_EQ(deepseek.peer().received().size(), 0u);
}

TEST(ProviderCall, FailedStatusesAreClassedWithoutReadingTheBody) {
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"m"});
  // The code depends on the status alone. Only 502 and 503 count as temporary; 500 and 504 fall in
  // with the general error, as do 301 and 400.
  const std::pair<int, std::string> cases[] = {
      {301, "PROVIDER_HTTP_ERROR"},       {400, "PROVIDER_HTTP_ERROR"},        {401, "AUTHENTICATION_REJECTED"},
      {403, "AUTHENTICATION_REJECTED"},   {404, "MODEL_UNAVAILABLE"},          {429, "RATE_LIMIT"},
      {500, "PROVIDER_HTTP_ERROR"},       {502, "TEMPORARY_PROVIDER_FAILURE"}, {503, "TEMPORARY_PROVIDER_FAILURE"},
      {504, "PROVIDER_HTTP_ERROR"},
  };
  for (const auto& [status, code] : cases) {
    // The body is the same for each status, so it cannot be what tells the cases apart.
    ScriptedAnswer answer = ScriptedAnswer::json(status, R"({"error":"x"})");
    // The redirect leads back to this fake's own chat path, so following it would add a request to
    // the count below.
    if (status == 301) answer.headers.push_back({"Location", groq.base_url() + "/openai/v1/chat/completions"});
    groq.peer().enqueue("chat", answer);
    EXPECT_EQ(send(Provider::groq, groq.base_url(), "m").error().text(), code) << status;
  }
  // The redirect was not followed.
  EXPECT_EQ(groq.peer().count("chat"), std::size(cases));
}

// The endpoints' shared client is built by the first call, not with the endpoints, and every
// later call takes that same client.
TEST(ProviderCall, TheSharedClientIsBuiltByTheFirstCallAndKeptForTheNext) {
  ProviderFake deepseek(ProviderDialect::openai_compatible, "", {"deepseek-chat"});
  // The endpoints can be const and still gain a client later, because the lazily built client sits
  // behind a pointer.
  const ProviderEndpoints endpoints = endpoints_for(Provider::deepseek, deepseek.base_url());
  ASSERT_NE(endpoints.client, nullptr);
  // Making the endpoints must neither build the client nor send anything.
  EXPECT_FALSE(endpoints.client->built());
  EXPECT_EQ(deepseek.peer().received().size(), 0u);

  const auto call = [&] {
    return prepare_adapter(Provider::deepseek, "deepseek-chat", "test-key-123456", kMixedRoleMessages,
                           std::make_shared<std::atomic<bool>>(false), nullptr, endpoints);
  };
  const auto first = call();
  ASSERT_TRUE(first.has_value()) << first.error().text();
  EXPECT_TRUE(endpoints.client->built());
  // Fetched between the two calls, so the comparison after the second shows that it did not
  // replace the client.
  const auto shared = provider_http_client(endpoints);
  ASSERT_TRUE(shared.has_value());
  const auto second = call();
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(provider_http_client(endpoints).value(), shared.value());
  // Both chats arrived, so the kept client was really used and not just stored.
  EXPECT_EQ(deepseek.peer().count("chat"), 2u);
  // Endpoints without a shared client build one per call.
  const ProviderEndpoints alone{endpoints.host_map, nullptr};
  EXPECT_NE(provider_http_client(alone).value(), shared.value());
}

// A chat that fails in transport is reported as uncertain, because the caller cannot tell whether
// the server acted on it. Listing models over a dead port instead gives a plain connection
// failure.
TEST(ProviderCall, UnreachableLocalServerIsUncertain) {
  std::string base = "http://127.0.0.1:" + std::to_string(peers::unused_loopback_port());
  EXPECT_EQ(send(Provider::ollama, base, "llama3.2:3b").error().text(), "TIMEOUT_OR_TRANSPORT_OUTCOME_UNCERTAIN");
  // Here the connection is accepted and then closed before any response head, which must give the
  // same code as no listener at all.
  peers::RawPeer closing(peers::RawPeer::Mode::close_before_head);
  EXPECT_EQ(send(Provider::ollama, closing.base_url(), "llama3.2:3b").error().text(), "TIMEOUT_OR_TRANSPORT_OUTCOME_UNCERTAIN");
}

TEST(ProviderCall, BaseAddressesAreTheCataloguesOwn) {
  json catalog = json::parse(builtin_catalog_text());
  // Walks the built-in catalogue, so a provider added there is checked without touching this test.
  // Its name must be one the code knows.
  for (const json& entry : catalog["providers"]) {
    auto provider = provider_from_name(entry["provider"].get<std::string>());
    ASSERT_TRUE(provider.has_value());
    auto base = provider_base_address(*provider);
    // A null address in the catalogue means the code must have none for that provider either.
    if (entry["base_url"].is_null()) {
      EXPECT_FALSE(base.has_value()) << entry["provider"];
    } else {
      // The optional is compared directly with the text, so an absent address fails the check
      // instead of throwing.
      EXPECT_EQ(base, entry["base_url"].get<std::string>());
    }
  }
}

}  // namespace
}  // namespace kavro::gateway
