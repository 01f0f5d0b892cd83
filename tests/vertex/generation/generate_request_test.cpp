/*
 * Builds and sends the streaming generate request, and checks what reaches the scripted peer.
 * generate_request_body and generate_request_timeout derive the body and the time limit from the
 * options without any connection, so most limits are tested on them directly;
 * build_generate_request posts the body and reads the stream into one result while passing
 * messages to the sink. Errors carry a failure kind and a text for the user. A stop or a missing
 * client must end the call before anything is sent.
 */
#include "vertex/generation/generate_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/connection/cloud_fixture.hpp"
#include "vertex/generation/cancellation.hpp"
#include "vertex/generation/system_instructions.hpp"
#include "vertex/generation/tool_declarations.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json user_says(std::string text) {
  return json::array({json{{"parts", json::array({json{{"text", std::move(text)}}})}, {"role", "user"}}});
}

// Sets what the tests share. Fields not set here keep their defaults, notably no output limit, no
// search step and no replacement system text, and the cases below change one or two of them.
GenerateOptions options(std::string_view level, bool offer_tools = true) {
  GenerateOptions out;
  out.access_token = "tok-1";
  out.model = "gemini-3.7-flash";
  out.thinking_level = level;
  out.offer_tools = offer_tools;
  return out;
}

class GenerateRequestTest : public testing::CloudFixture {};

TEST_F(GenerateRequestTest, PostsTheWholeRequestToTheProjectsModelAndReadsTheStream) {
  CloudConnection cloud(settings());
  std::vector<json> messages;
  GenerateOptions call = options("LOW");
  call.all_capabilities = true;
  call.sink = [&messages](const json& message) { messages.push_back(message); };
  // The test queues no answer of its own; "Hola." and the two sink messages come from the answer
  // the fixture's peer gives.
  auto result = build_generate_request(cloud, user_says("Explica la fotosíntesis"), call);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ((*result)["content"], "Hola.");
  EXPECT_EQ(messages.size(), 2u);

  const auto sent = fake_.peer().received("generate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target,
            "/v1/projects/proyecto-7/locations/global/publishers/google/models/gemini-3.7-flash:streamGenerateContent?alt=sse");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("x-goog-user-project"), "proyecto-7");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  // Keys in byte order, as written.
  EXPECT_TRUE(sent[0].body.starts_with(R"({"contents":[{"parts":[{"text":"Explica la fotosíntesis"}],"role":"user"}],)"
                                       R"("generationConfig":{"maxOutputTokens":8192,"thinkingConfig":{"includeThoughts":false,"thinkingLevel":"LOW"}},)"
                                       R"("systemInstruction":{"parts":[{"text":"Eres KAVRO by TARNOSK.)"))
      << sent[0].body.substr(0, 300);
  const json body = json::parse(sent[0].body);
  // The start of the raw body was compared as text above; the long system text and the tools are
  // compared as parsed values with what their builders return.
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], compose_system_text(false, std::nullopt));
  EXPECT_EQ(body["tools"], build_tool_declarations(true));
}

TEST_F(GenerateRequestTest, LimitsToolsAndSystemTextByCall) {
  struct Case {
    const char* name;
    json contents;
    GenerateOptions call;
    std::uint64_t max_output;
    std::string tools;  // "none", "declarations", "search"
    bool search_note;
  };
  // Takes the options by value and returns the changed copy, so a case can adjust a field inside
  // the table.
  auto with = [](GenerateOptions call, auto change) {
    change(call);
    return call;
  };
  // The default output limit is 8,192. A greeting gets 256 at LOW or MINIMAL and 16,384 at MEDIUM
  // or HIGH, and no tools even though they are offered. The caller's own limit replaces these
  // numbers but does not bring the tools back. A search step is not treated as a greeting: it
  // keeps 8,192, carries the search tool whatever offer_tools says, and adds the search note to
  // the system text.
  const Case cases[] = {
      {"a greeting at LOW", user_says("hola"), options("LOW"), 256, "none", false},
      {"a greeting at MINIMAL", user_says("¡Hola!"), options("MINIMAL"), 256, "none", false},
      {"a greeting at MEDIUM", user_says("hola"), options("MEDIUM"), 16'384, "none", false},
      {"a greeting at HIGH", user_says("hola"), options("HIGH"), 16'384, "none", false},
      {"a greeting on a search step", user_says("hola"), with(options("LOW"), [](auto& c) { c.search_only = true; }),
       8'192, "search", true},
      {"a greeting with the caller's limit", user_says("hola"),
       with(options("LOW"), [](auto& c) { c.max_output_tokens = 8'192; }), 8'192, "none", false},
      {"the caller's limit wins", user_says("escribe"), with(options("LOW"), [](auto& c) { c.max_output_tokens = 32'768; }),
       32'768, "declarations", false},
      {"tools not offered", user_says("escribe"), options("LOW", false), 8'192, "none", false},
      {"empty contents", json::array(), options("LOW"), 8'192, "declarations", false},
      {"a search step ignores offer_tools", user_says("busca"),
       with(options("LOW", false), [](auto& c) { c.search_only = true; }), 8'192, "search", true},
  };
  for (const auto& c : cases) {
    const json body = generate_request_body(c.contents, c.call);
    EXPECT_EQ(body["contents"], c.contents) << c.name;
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"], c.max_output) << c.name;
    EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["includeThoughts"], false) << c.name;
    EXPECT_EQ(body["generationConfig"]["thinkingConfig"]["thinkingLevel"], c.call.thinking_level) << c.name;
    // A null json stands for a body without tools. The cases leave all_capabilities unset, hence
    // the declarations built with false.
    const json expected_tools = c.tools == "search"         ? search_step_tools()
                                : c.tools == "declarations" ? build_tool_declarations(false)
                                                            : json();
    // body is const, and operator[] for a missing key is undefined on a const json, so contains()
    // has to decide first.
    EXPECT_EQ(body.contains("tools") ? body["tools"] : json(), expected_tools) << c.name;
    EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], compose_system_text(c.search_note, std::nullopt)) << c.name;
  }

  // A replacement text stands alone, even on a search step, which keeps its tool.
  GenerateOptions replaced = options("MINIMAL");
  replaced.search_only = true;
  replaced.system_text = kTranscriberPrompt;
  const json body = generate_request_body(user_says("audio"), replaced);
  // The prompt is pasted into JSON text without escaping, so this line works only while the prompt
  // has no quotes, backslashes or line breaks.
  EXPECT_EQ(body["systemInstruction"], json::parse(R"({"parts":[{"text":")" + std::string(kTranscriberPrompt) + R"("}]})"));
  EXPECT_EQ(body["tools"], search_step_tools());
}

TEST_F(GenerateRequestTest, TheTimeOutFollowsTheLevelAndTheCallersLimit) {
  auto timeout = [](std::string_view level, std::optional<std::uint64_t> max) {
    GenerateOptions call = options(level);
    call.max_output_tokens = max;
    return generate_request_timeout(call);
  };
  // The limit is 120 seconds, or 300 when the level is HIGH or the caller asks for more than
  // 16,384 tokens. 16,384 itself still gets 120, and HIGH gets 300 even with a limit of 1,000.
  EXPECT_EQ(timeout("LOW", std::nullopt), 120s);
  EXPECT_EQ(timeout("LOW", 16'384), 120s);
  EXPECT_EQ(timeout("LOW", 16'385), 300s);
  EXPECT_EQ(timeout("LOW", 32'768), 300s);
  EXPECT_EQ(timeout("MEDIUM", std::nullopt), 120s);
  EXPECT_EQ(timeout("HIGH", 1'000), 300s);
}

TEST_F(GenerateRequestTest, NothingIsSentWhenStoppedOrWithoutAClient) {
  CloudConnection cloud(settings());
  // Set before the call, so the text is the one for a stop before sending rather than one for a
  // stop during the stream.
  std::atomic<bool> stop{true};
  GenerateOptions call = options("LOW");
  call.stop_flag = &stop;
  EXPECT_EQ(build_generate_request(cloud, user_says("x"), call).error(),
            (GenerationError{GenerationFailure::Stopped, std::string(kStoppedBeforeSending)}));

  CloudSettings broken = settings();
  // The factory's own text, "no", does not reach the caller, who gets the fixed message instead.
  broken.make_client = [](common::http::ClientOptions) -> std::expected<std::shared_ptr<common::http::HttpClient>, std::string> {
    return std::unexpected(std::string("no"));
  };
  CloudConnection no_client(std::move(broken));
  EXPECT_EQ(build_generate_request(no_client, user_says("x"), options("LOW")).error(),
            (GenerationError{GenerationFailure::Failed, "Cliente no disponible"}));
  // Covers both calls above: neither the stopped one nor the one without a client reached the
  // peer.
  EXPECT_TRUE(fake_.peer().received().empty());
}

TEST_F(GenerateRequestTest, TheSharedClientConsultsNoProxy) {
  ::setenv("https_proxy", "http://127.0.0.1:9", 1);
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  // Created after the variables are set, so a client that read them would go to the proxy address
  // instead of the peer and the call would fail.
  CloudConnection cloud(settings());
  EXPECT_TRUE(build_generate_request(cloud, user_says("x"), options("LOW")).has_value());
  // The environment belongs to the whole process, so the variables must be gone before other tests
  // run. The check above is an EXPECT, which lets this line run even when it fails.
  testing::clear_proxy_environment();
}

}  // namespace
}  // namespace kavro::vertex
