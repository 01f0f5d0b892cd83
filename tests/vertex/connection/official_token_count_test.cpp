/*
 * Checks the token count asked of the official service, from parsing its answer to the request
 * sent and the failures reported. Parsing is tested alone first; the other tests go through a
 * cloud connection to a scripted local peer, where a test queues an answer before the call that
 * should receive it. With nothing queued the peer answers 42. A last test covers the variant with
 * a time limit, which adds an outer optional around the same result.
 */
#include "vertex/connection/official_token_count.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vertex/connection/cloud_fixture.hpp"

namespace kavro::vertex {
namespace {

using nlohmann::json;
using peers::ScriptedAnswer;
using namespace std::chrono_literals;

const json kContents = json::array({json{{"parts", json::array({json{{"text", "hola"}}})}, {"role", "user"}}});

// A valid JSON object of exactly `size` bytes: {"totalTokens":7,"pad":"xxx..."}.
std::string padded_body(std::size_t size) {
  // The fixed parts take 26 bytes, so size must be at least that or the unsigned subtraction wraps
  // around. For 65,536 it adds 65,510 letters.
  const std::string head = R"({"totalTokens":7,"pad":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Two errors are kept apart: text that is not one valid JSON value is "inválido", while valid JSON
// without a usable total is "ausente". The largest accepted total is the top of 64 unsigned bits;
// one more is read as a floating-point number and so counts as absent, like 12.0. Trailing
// whitespace is fine, other trailing text is not.
TEST(CountBodyTest, ReadsOnlyANonNegativeIntegerTotal) {
  struct Case {
    std::string body;
    std::expected<std::uint64_t, std::string> want;
  };
  const Case cases[] = {
      {R"({"totalTokens":0})", 0},
      {R"({"totalTokens":31,"totalBillableCharacters":9,"promptTokensDetails":[]})", 31},
      {"{\"totalTokens\":5}  \r\n", 5},
      {R"({"totalTokens":18446744073709551615})", 18446744073709551615ull},
      {R"({"totalTokens":12.0})", std::unexpected("Conteo oficial ausente")},
      {R"({"totalTokens":-1})", std::unexpected("Conteo oficial ausente")},
      {R"({"totalTokens":"12"})", std::unexpected("Conteo oficial ausente")},
      {R"({"totalTokens":null})", std::unexpected("Conteo oficial ausente")},
      {R"({"totalTokens":18446744073709551616})", std::unexpected("Conteo oficial ausente")},
      {R"({})", std::unexpected("Conteo oficial ausente")},
      {R"([{"totalTokens":3}])", std::unexpected("Conteo oficial ausente")},
      {"7", std::unexpected("Conteo oficial ausente")},
      {"null", std::unexpected("Conteo oficial ausente")},
      {R"({"totalTokens":5}x)", std::unexpected("Conteo inválido")},
      {"", std::unexpected("Conteo inválido")},
      {"{\"totalTokens\":", std::unexpected("Conteo inválido")},
      {"{\"totalTokens\":1,\"a\":\"\xff\"}", std::unexpected("Conteo inválido")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_count_body(c.body), c.want) << c.body;
  }
}

class OfficialCountTest : public testing::CloudFixture {};

TEST_F(OfficialCountTest, PostsOnlyTheContentsToTheModelsCountMethod) {
  CloudConnection cloud(settings());
  EXPECT_EQ(count_official_tokens(cloud, "tok-9", "gemini-3.7-flash", kContents), 42u);
  // Empty contents are still sent to the service rather than answered locally as zero.
  EXPECT_EQ(count_official_tokens(cloud, "tok-9", "gemini-3.7-flash", json::array()), 42u);

  const auto sent = fake_.peer().received("count");
  ASSERT_EQ(sent.size(), 2u);  // no cache: the same question is asked again
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/v1/projects/proyecto-7/locations/global/publishers/google/models/gemini-3.7-flash:countTokens");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-9");
  EXPECT_EQ(sent[0].header("x-goog-user-project"), "proyecto-7");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(json::parse(sent[0].body), (json{{"contents", kContents}}));
  EXPECT_EQ(sent[1].body, R"({"contents":[]})");
  // Counting must not trigger an inference.
  EXPECT_EQ(fake_.peer().count("generate"), 0u);
}

TEST_F(OfficialCountTest, RefusesStatusesAndBodiesWithTheirTexts) {
  CloudConnection cloud(settings());
  struct Case {
    ScriptedAnswer answer;
    std::expected<std::uint64_t, std::string> want;
  };
  // The two pieces join into a complete {"totalTokens":3}, yet the answer must be refused as
  // incomplete, not read for its total.
  ScriptedAnswer cut = ScriptedAnswer::chunks(200, "application/json", {R"({"totalTo)"});
  cut.body.push_back({"kens\":3}", 0ms, true});
  ScriptedAnswer endless = ScriptedAnswer::chunks(200, "application/json", {});
  // 40 blocks of 4,096 spaces make 163,840 bytes, well past the 65,536 that the cases below
  // accept.
  for (int i = 0; i < 40; ++i) endless.body.push_back({std::string(4096, ' '), 0ms, false});
  // The status decides first: the 429 carries a readable total that must not be used. A 204 gets
  // past that check and fails on its empty body. The two padded bodies sit on either side of the
  // size limit.
  Case cases[] = {
      {ScriptedAnswer::json(429, R"({"totalTokens":1})"),
       std::unexpected("Conteo oficial no disponible (HTTP 429); no se envió inferencia")},
      {ScriptedAnswer::json(503, ""), std::unexpected("Conteo oficial no disponible (HTTP 503); no se envió inferencia")},
      {ScriptedAnswer::json(204, ""), std::unexpected("Conteo inválido")},
      {ScriptedAnswer::json(200, padded_body(65'536)), 7},
      {ScriptedAnswer::json(200, padded_body(65'537)), std::unexpected("Conteo inválido")},
      {endless, std::unexpected("Conteo inválido")},
      {cut, std::unexpected("Conteo incompleto")},
  };
  for (auto& c : cases) {
    fake_.peer().enqueue("count", c.answer);
    EXPECT_EQ(count_official_tokens(cloud, "t", "gemini-3.7-flash", kContents), c.want)
        << (c.want ? "" : c.want.error());
  }
}

TEST_F(OfficialCountTest, AnUnreachableServiceIsNotCounted) {
  // The service's host is redirected to a loopback port where no listener is expected, so the
  // connection itself fails and there is no status to report.
  CloudConnection cloud(settings({{"aiplatform.googleapis.com", "http://127.0.0.1:1"}}));
  const auto counted = count_official_tokens(cloud, "t", "gemini-3.7-flash", kContents);
  EXPECT_EQ(counted, std::unexpected(std::string("No se pudo contar contexto")));
}

TEST_F(OfficialCountTest, TheResearchFormEndsAtItsLimitOrWithTheCount) {
  CloudConnection cloud(settings());
  ScriptedAnswer late = ScriptedAnswer::json(200, R"({"totalTokens":3})");
  // The answer's head comes after 2 s against a limit of 200 ms, so the call ends with an empty
  // optional, which is distinct from an error text.
  late.head_delay = 2s;
  fake_.peer().enqueue("count", late);
  EXPECT_FALSE(count_official_tokens_research(cloud, "t", "gemini-3.7-flash", kContents, 200ms).has_value());

  auto in_time = count_official_tokens_research(cloud, "t", "gemini-3.7-flash", kContents, 5s);
  ASSERT_TRUE(in_time.has_value());
  EXPECT_EQ(*in_time, 42u);

  // A refusal within the limit fills the outer optional and puts the error inside it, so callers
  // have to test both layers.
  fake_.peer().enqueue("count", ScriptedAnswer::json(403, "{}"));
  auto refused = count_official_tokens_research(cloud, "t", "gemini-3.7-flash", kContents, 5s);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, std::unexpected(std::string("Conteo oficial no disponible (HTTP 403); no se envió inferencia")));
}

}  // namespace
}  // namespace kavro::vertex
