// Provider connections through the real command host: scripted native answers, the key typed
// into the scripted prompt, and fake providers reached through the host map.
#include "host/host_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "peers/provider_fakes.hpp"

namespace kavro {
namespace {

using nlohmann::json;
using peers::ProviderDialect;
using peers::ProviderFake;
using testing::HostOptions;
using testing::HostSession;
using testing::TempDir;

using kavro::testing::host_request;

// A public policy for workspace "w1" that allows one provider in one region.
json policy_for(const std::string& provider, const std::string& region, bool allow_fallback) {
  // A braced list with a single string becomes a JSON array of one element, so both allow lists
  // arrive as arrays. With only one provider allowed, a successful answer can have come from no
  // other.
  return {{"workspace", "w1"},       {"version", 1},
          {"privacy", "PUBLIC"},     {"allowed_providers", {provider}},
          {"allowed_regions", {region}}, {"budget_micro_usd", 2'500'000},
          {"reserved_micro_usd", 0}, {"retain", true},
          {"allow_fallback", allow_fallback}};
}

// A simple "Hola" request in workspace "w1" with request id "r1".
json hello_request() {
  // Optional fields are sent as explicit nulls here. A test that generates more than once has to
  // change request_id, because an id that was already used is refused.
  return {{"workspace", "w1"}, {"session", "s1"}, {"request_id", "r1"}, {"message", "Hola"},
          {"mode", "automatic"}, {"manual_model", nullptr}, {"kind", "SIMPLE_ANSWER"},
          {"file", nullptr}, {"root_id", nullptr}};
}

// Host options for a groq fake at a pinned date where remote prices hold, its key typed into
// the scripted prompt.
HostOptions groq_options(const TempDir& home, const ProviderFake& groq) {
  // The answers are used in order: "yes" to the policy, "yes" and the key for the connection, and
  // "yes" to one generation. A test that generates more often needs one more "yes" for each.
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"dialogs", {"yes", "yes", "gsk_test_key_1234", "yes"}},
           {"hosts", {{"api.groq.com", groq.base_url()}}},
           {"now_ms", 1'792'454'400'000ull}}
          .dump();
  return options;
}

// Runs six refusals and successes through one host, where call() waits for each answer before the
// next command is sent, so their order is fixed.
TEST(ProviderConnectionsHost, ConnectWithATypedKeyThenDisconnect) {
  TempDir home;
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"llama-3.3-70b-versatile"});
  ProviderFake ollama(ProviderDialect::ollama, "", {"llama3.2:3b"});
  HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
  // The third answer, "no", meets the request to forget the key. No date is pinned because nothing
  // is generated here, so no price is looked up.
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"dialogs", {"yes", "gsk_test_key_1234", "no", "yes", "yes"}},
           {"hosts", {{"api.groq.com", groq.base_url()}, {"127.0.0.1:11434", ollama.base_url()}}}}
          .dump();
  HostSession host(options);
  json connected = host.call(host_request("c1", "gateway_connect", {{"provider", "groq"}, {"locale", "en"}}));
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  EXPECT_EQ(connected["ok"]["status"], "CONNECTED");
  EXPECT_EQ(connected["ok"]["models"], json({"llama-3.3-70b-versatile"}));
  // The connection lists the provider's models, and that request must carry the typed key as a
  // bearer token, which shows that the prompt's text reached the provider unchanged.
  EXPECT_EQ(groq.peer().received("models").at(0).header("authorization"), "Bearer gsk_test_key_1234");

  // Forgetting the key asks for consent of its own, and here the answer is "no". The next call
  // leaves `forget` out and so does not ask to delete the key.
  EXPECT_EQ(host.call(host_request("c2", "gateway_disconnect", {{"provider", "groq"}, {"forget", true}}))["error"],
            "LOCAL_KEY_DELETE_CONSENT_DENIED");
  EXPECT_EQ(host.call(host_request("c3", "gateway_disconnect", {{"provider", "groq"}}))["ok"], nullptr);
  // The local provider connects without a key being typed. The model list is the one its fake was
  // built with.
  json local = host.call(host_request("c4", "gateway_connect", {{"provider", "ollama"}, {"credentialMode", "store"}}));
  EXPECT_EQ(local["ok"]["models"], json({"llama3.2:3b"})) << local.dump();
  // Forgetting a key is refused outright for the local provider, with an error other than the one
  // for a denied consent.
  EXPECT_EQ(host.call(host_request("c5", "gateway_disconnect", {{"provider", "ollama"}, {"forget", true}}))["error"],
            "VAULT_PROVIDER_DENIED");
  EXPECT_EQ(host.call(host_request("c6", "gateway_connect", {{"provider", "anthropic"}}))["error"],
            "ADAPTER_PREPARED_NOT_ENABLED");
  // "Session" with a capital is not taken as a mode, while "store" was accepted two connections
  // earlier.
  EXPECT_EQ(host.call(host_request("c7", "gateway_connect", {{"provider", "groq"}, {"credentialMode", "Session"}}))["error"],
            "CREDENTIAL_MODE_DENIED");
  EXPECT_EQ(host.finish(), 0);
}

TEST(ProviderConnectionsHost, GenerateStreamsAGovernedAnswerAtAPinnedClock) {
  TempDir home;
  // Locals are destroyed in reverse order, so the host declared after the home and the fake goes
  // away before the folder and the server it uses.
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"openai/gpt-oss-20b", "openai/gpt-oss-120b"});
  HostSession host(groq_options(home, groq));
  // The policy comes first and the connection second, as the scripted answers are laid out in that
  // order. A failure in either ends the test, because the generation needs both.
  ASSERT_TRUE(host.call(host_request("p", "gateway_policy", {{"policy", policy_for("groq", "PROVIDER_MANAGED", false)}})).contains("ok"));
  ASSERT_TRUE(host.call(host_request("c", "gateway_connect", {{"provider", "groq"}})).contains("ok"));
  const json request = hello_request();
  json answer = host.call(host_request("g", "gateway_generate", {{"request", request}, {"onEvent", {{"$channel", "ev"}}}}));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["content"], ProviderFake::kDefaultAnswer);
  EXPECT_EQ(answer["ok"]["verification"], "GENERATED_UNVERIFIED");
  std::vector<std::string> types;
  // The session keeps all lines the host wrote, answers and events mixed, so the events are picked
  // out by channel name. They are complete at this point only if the host writes them before the
  // answer.
  for (const json& line : host.lines()) {
    if (line.value("channel", "") == "ev") types.push_back(line["message"]["type"]);
  }
  // The route is announced before any text, and the fake's default answer comes in two pieces,
  // hence two deltas.
  EXPECT_EQ(types, (std::vector<std::string>{"route", "delta", "delta"}));
  // The same id again is refused; nothing more reaches the provider.
  EXPECT_EQ(host.call(host_request("g2", "gateway_generate", {{"request", request}, {"onEvent", {{"$channel", "ev2"}}}}))["error"],
            "REQUEST_ALREADY_ACTIVE_OR_LIMIT");
  EXPECT_EQ(groq.peer().count("chat"), 1u);
  EXPECT_EQ(host.finish(), 0);
}

TEST(ProviderConnectionsHost, CancelStopsAStreamingAnswer) {
  TempDir home;
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"openai/gpt-oss-20b", "openai/gpt-oss-120b"});
  // The first piece of text is sent at once, and the end of the stream follows only after 30
  // seconds. Unless it is cancelled, the request stays open for that long.
  peers::ScriptedAnswer slow = peers::ScriptedAnswer::chunks(
      200, "text/event-stream", {peers::sse_data({{"choices", json::array({{{"delta", {{"content", "uno "}}}}})}})});
  slow.body.push_back({.bytes = "data: [DONE]\n\n", .delay = std::chrono::seconds(30), .drop = false});
  groq.peer().enqueue("chat", slow);
  HostSession host(groq_options(home, groq));
  // Fallback is allowed here on purpose: a single chat request at the end then shows that the
  // cancel held back a second attempt, not the policy.
  ASSERT_TRUE(host.call(host_request("p", "gateway_policy", {{"policy", policy_for("groq", "PROVIDER_MANAGED", true)}})).contains("ok"));
  ASSERT_TRUE(host.call(host_request("c", "gateway_connect", {{"provider", "groq"}})).contains("ok"));
  const json request = hello_request();
  const auto start = std::chrono::steady_clock::now();
  // send() does not wait for the answer, so the cancel can go out while the generation runs. It
  // returns the place in the output from which the later waits search.
  const std::size_t from =
      host.send(host_request("g", "gateway_generate", {{"request", request}, {"onEvent", {{"$channel", "ev"}}}}));
  // Waiting for the first delta makes sure that the stream is open and text has arrived. A cancel
  // sent earlier might meet a request that is not active yet.
  host.wait_line([](const json& line) { return line.value("channel", "") == "ev" && line["message"]["type"] == "delta"; },
                 from);
  // The cancel names the workspace and the request id "r1", not the id "g" of the command that
  // started the generation.
  json cancelled = host.call(host_request("x", "gateway_cancel", {{"workspace", "w1"}, {"requestId", "r1"}}));
  EXPECT_TRUE(cancelled.contains("ok")) << cancelled.dump();
  // Searches from the same place again, because the answer of "g" may have been written before the
  // reply to the cancel.
  json answer = host.wait_line([](const json& line) { return line.value("id", "") == "g"; }, from);
  EXPECT_EQ(answer["error"], "CANCELLED");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // not the stream's 30 s
  EXPECT_EQ(groq.peer().count("chat"), 1u);  // no fallback after a cancel
  EXPECT_EQ(host.finish(), 0);
}

TEST(ProviderConnectionsHost, GenerateAgainstEachFakeProvider) {
  // The rows below fill these members by position, so a new member needs a value at the same place
  // in each row. The local server's row has no key among its dialogs.
  struct Case {
    std::string provider;
    ProviderDialect dialect;
    std::string prefix, host_key, model, region;
    std::vector<std::string> dialogs;
    bool pinned;  // remote prices hold only at a pinned date; the local server routes at today's
  } cases[] = {
      {"groq", ProviderDialect::openai_compatible, "/openai/v1", "api.groq.com", "openai/gpt-oss-20b",
       "PROVIDER_MANAGED", {"yes", "yes", "gsk_test_key_1234", "yes"}, true},
      {"gemini", ProviderDialect::gemini, "/v1beta", "generativelanguage.googleapis.com", "gemini-3.5-flash-lite",
       "PROVIDER_MANAGED", {"yes", "yes", "AIza_test_key_1234", "yes"}, true},
      {"ollama", ProviderDialect::ollama, "", "127.0.0.1:11434", "llama3.2:3b", "LOCAL", {"yes", "yes", "yes"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    // Each round has its own home, fake and host, so neither connections nor unused answers carry
    // over to the next provider.
    TempDir home;
    // The fake offers one model only, so the routing has no other choice and the model in the
    // decision can be checked exactly.
    ProviderFake fake(c.dialect, c.prefix, {c.model});
    HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
    json seams = {{"dialogs", c.dialogs}, {"hosts", {{c.host_key, fake.base_url()}}}};
    // Left out for the local server, whose host then runs on the real clock.
    if (c.pinned) seams["now_ms"] = 1'792'454'400'000ull;
    options.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    HostSession host(options);
    ASSERT_TRUE(host.call(host_request("p", "gateway_policy", {{"policy", policy_for(c.provider, c.region, false)}})).contains("ok"));
    json connected = host.call(host_request("c", "gateway_connect", {{"provider", c.provider}}));
    ASSERT_TRUE(connected.contains("ok")) << connected.dump();
    const json request = hello_request();
    json answer = host.call(host_request("g", "gateway_generate", {{"request", request}, {"onEvent", {{"$channel", "ev"}}}}));
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    EXPECT_EQ(answer["ok"]["decision"]["provider"], c.provider);
    EXPECT_EQ(answer["ok"]["decision"]["model"], c.model);
    EXPECT_EQ(answer["ok"]["content"], ProviderFake::kDefaultAnswer);
    EXPECT_EQ(host.finish(), 0);
  }
}

// An answer that stopped at its token limit is delivered, and its result and trace say it was
// cut; a whole answer carries no such member. The counts are those the provider bills: a
// Gemini thinking model's thoughts are output.
TEST(ProviderConnectionsHost, ACutAnswerIsMarkedTruncatedInItsResultAndTrace) {
  const std::vector<std::string> pieces = {"Hola ", "desde el proveedor."};
  // The Gemini answer reports 1 token for the text and 100 for thoughts, so the result must count
  // 1 + 100 = 101. A count of 1 would mean that the thoughts were left out.
  peers::GeminiEnding gemini_cut;
  gemini_cut.finish_reason = "MAX_TOKENS";
  gemini_cut.candidates_tokens = 1;
  gemini_cut.thoughts_tokens = 100;
  struct Case {
    std::string provider;
    ProviderDialect dialect;
    std::string prefix, host_key, model, region;
    std::vector<std::string> dialogs;
    bool pinned;
    peers::ScriptedAnswer cut;
    // The expected output count of the cut answer: 512 as groq's usage reports it, 101 for Gemini
    // and 2 for the local server. It is compared both with the result and with the stored trace.
    std::uint64_t output_tokens;
  } cases[] = {
      {"groq", ProviderDialect::openai_compatible, "/openai/v1", "api.groq.com", "openai/gpt-oss-20b",
       "PROVIDER_MANAGED", {"yes", "yes", "gsk_test_key_1234", "yes", "yes"}, true,
       peers::openai_stream("openai/gpt-oss-20b", pieces, peers::StreamUsage{7, 512}, true, "length"), 512},
      {"gemini", ProviderDialect::gemini, "/v1beta", "generativelanguage.googleapis.com", "gemini-3.5-flash-lite",
       "PROVIDER_MANAGED", {"yes", "yes", "AIza_test_key_1234", "yes", "yes"}, true,
       peers::gemini_stream(pieces, gemini_cut), 101},
      {"ollama", ProviderDialect::ollama, "", "127.0.0.1:11434", "llama3.2:3b", "LOCAL", {"yes", "yes", "yes", "yes"},
       false, peers::ollama_stream("llama3.2:3b", pieces, true, "length"), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    TempDir home;
    ProviderFake fake(c.dialect, c.prefix, {c.model});
    HostOptions options{home.path(), {}, std::chrono::milliseconds(60000)};
    json seams = {{"dialogs", c.dialogs}, {"hosts", {{c.host_key, fake.base_url()}}}};
    if (c.pinned) seams["now_ms"] = 1'792'454'400'000ull;
    options.environment["KAVRO_TEST_SEAMS"] = seams.dump();
    HostSession host(options);
    const json policy = policy_for(c.provider, c.region, false);
    ASSERT_TRUE(host.call(host_request("p", "gateway_policy", {{"policy", policy}})).contains("ok"));
    ASSERT_TRUE(host.call(host_request("c", "gateway_connect", {{"provider", c.provider}})).contains("ok"));

    // Queued for "chat" only, and only once: the first generation gets the cut answer and the
    // second falls back to the fake's default, which is whole.
    fake.peer().enqueue("chat", c.cut);
    json cut_request = hello_request();
    json cut = host.call(host_request("g1", "gateway_generate", {{"request", cut_request}, {"onEvent", {{"$channel", "e1"}}}}));
    ASSERT_TRUE(cut.contains("ok")) << cut.dump();
    EXPECT_EQ(cut["ok"]["content"], ProviderFake::kDefaultAnswer);
    // The default of null makes a missing member fail the comparison instead of throwing.
    EXPECT_EQ(cut["ok"].value("truncated", json()), true);
    EXPECT_EQ(cut["ok"]["usage"]["output_tokens"], c.output_tokens);

    json whole_request = hello_request();
    // A new id, because a second request with "r1" would be refused.
    whole_request["request_id"] = "r2";
    json whole =
        host.call(host_request("g2", "gateway_generate", {{"request", whole_request}, {"onEvent", {{"$channel", "e2"}}}}));
    ASSERT_TRUE(whole.contains("ok")) << whole.dump();
    EXPECT_EQ(whole["ok"]["content"], ProviderFake::kDefaultAnswer);
    EXPECT_FALSE(whole["ok"].contains("truncated")) << whole["ok"].dump();

    json snapshot = host.call(host_request("s", "gateway_snapshot", {{"workspace", "w1"}, {"request", nullptr}}));
    ASSERT_TRUE(snapshot.contains("ok")) << snapshot.dump();
    std::map<std::string, json> results;
    for (const json& trace : snapshot["ok"]["traces"]) {
      // The snapshot also holds traces of other events, such as the policy. Only results are kept,
      // by request id, because their order in the list is not relied on.
      if (trace["event"] == "RESULT") results[trace["request_id"]] = trace;
    }
    // Checked before the lookups, because operator[] on the map would add a null entry for a
    // missing id, and value() on null throws.
    ASSERT_EQ(results.size(), 2u) << snapshot["ok"]["traces"].dump();
    EXPECT_EQ(results["r1"].value("truncated", json()), true);
    EXPECT_EQ(results["r1"]["output_tokens"], c.output_tokens);
    EXPECT_FALSE(results["r2"].contains("truncated")) << results["r2"].dump();
    EXPECT_EQ(host.finish(), 0);
  }
}

// A streamed event that nests deeper than a reader accepts (within the stream's line limit) is an
// unreadable answer, wherever the depth stands: the request fails as for any event that does not
// read, and the host goes on.
TEST(ProviderConnectionsHost, AnEventNestedTooDeepFailsAsUnreadable) {
  // For 2 levels this gives "[[]]". At 60,000 levels it is valid JSON of 120,000 bytes, and a
  // reader that calls itself once per level could run out of stack on it.
  const auto arrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Left without its last brace so that each event can add a member and then close the object.
  const std::string hello = R"({"choices":[{"delta":{"content":"Hola"}}])";
  // The depth stands in an extra member, inside the usage where a number is expected, and as the
  // whole event. A reader that guards only the members it uses would miss the first.
  const std::vector<std::string> events = {
      hello + R"(,"x_extra":)" + arrays(60'000) + "}",
      hello + R"(,"usage":{"prompt_tokens":)" + arrays(60'000) + "}}",
      arrays(60'000),
  };
  TempDir home;
  ProviderFake groq(ProviderDialect::openai_compatible, "/openai/v1", {"openai/gpt-oss-20b", "openai/gpt-oss-120b"});
  HostOptions options = groq_options(home, groq);
  // Replaces the script of groq_options with one that has three "yes" answers after the key, one
  // for each generation. The host map and the pinned date must be repeated because the whole value
  // is overwritten.
  options.environment["KAVRO_TEST_SEAMS"] =
      json{{"dialogs", {"yes", "yes", "gsk_test_key_1234", "yes", "yes", "yes"}},
           {"hosts", {{"api.groq.com", groq.base_url()}}},
           {"now_ms", 1'792'454'400'000ull}}
          .dump();
  HostSession host(options);
  ASSERT_TRUE(host.call(host_request("p", "gateway_policy", {{"policy", policy_for("groq", "PROVIDER_MANAGED", false)}})).contains("ok"));
  ASSERT_TRUE(host.call(host_request("c", "gateway_connect", {{"provider", "groq"}})).contains("ok"));
  for (std::size_t i = 0; i < events.size(); ++i) {
    // A proper end marker follows the deep event, so the failure cannot be put down to a stream
    // that broke off. The first two events also carry readable text, which does not save the
    // request.
    groq.peer().enqueue("chat", peers::ScriptedAnswer::chunks(200, "text/event-stream",
                                                              {"data: " + events[i] + "\n\n", "data: [DONE]\n\n"}));
    json request = hello_request();
    // Each round needs a fresh request id, since a used one is refused, and a fresh command id,
    // which also names its channel.
    request["request_id"] = "r" + std::to_string(i);
    const std::string id = "g" + std::to_string(i);
    const json answer = host.call(host_request(id, "gateway_generate", {{"request", request}, {"onEvent", {{"$channel", id}}}}));
    // The printed answer is cut to 300 characters so that a failure does not flood the log with
    // brackets.
    EXPECT_EQ(answer.value("error", json()), "STREAM_JSON_ERROR") << i << ": " << answer.dump().substr(0, 300);
  }
  // An exit code of 0 after three such events shows that one process went through all of them and
  // still ended normally.
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace kavro
