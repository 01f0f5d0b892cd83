// The computer-use model request against the fake cloud service over real HTTP: the body sent,
// the screenshots moved beside the function responses in the hoisted form, the fall-back to the
// regional endpoint and every failure text.
#include "computer/computer_request.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/http/host_map.hpp"
#include "computer/computer_texts.hpp"
#include "peers/cloud_fake.hpp"
#include "computer/fake_request_services.hpp"

namespace kavro::computer {
namespace {

using nlohmann::json;
using peers::ScriptedAnswer;

// The data is a plain marker and not a real picture, so a test can tell by comparing JSON which
// screenshot ended up where.
json image(std::string data) { return {{"inlineData", {{"mimeType", "image/png"}, {"data", std::move(data)}}}}; }

// With parts left out, the "parts" key is absent and not null. response("click") is therefore
// exactly what must remain once a nested screenshot has been taken out of response("click", ...).
json response(std::string name, std::optional<json> parts = std::nullopt) {
  json inner = {{"name", std::move(name)}, {"response", {{"url", "escritorio de Linux"}}}};
  if (parts) inner["parts"] = *parts;
  return {{"functionResponse", std::move(inner)}};
}

class ComputerRequestTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture per test, so each test gets its own fake. The token and
  // project given here come back in the Authorization header and the request path.
  void SetUp() override { services_ = ::kavro::testing::computer_services_against(fake_, "tok-7", "proj-x"); }

  // Turn 0 holds a top-level image A. Turn 2 answers two calls, and only the first nests an image,
  // B, so turn 2 is the one the hoisted form changes.
  json conversation() const {
    return json::array({{{"role", "user"}, {"parts", json::array({{{"text", "hola"}}, image("A")})}},
                        {{"role", "model"}, {"parts", json::array({peers::call_part("click", {{"x", 1}, {"y", 2}})})}},
                        {{"role", "user"},
                         {"parts", json::array({response("click", json::array({image("B")})), response("wait")})}}});
  }

  // Declared before services_, which are set up against it, so it is destroyed after them.
  peers::CloudFake fake_{"you@example.com"};
  ComputerRequestServices services_;
};

TEST_F(ComputerRequestTest, SendsTheConversationWithTheTwoTools) {
  const json contents = conversation();
  const json before = contents;
  // No answer is queued, so the text checked below is the fake's default reply. The last argument,
  // false, asks for the form that leaves nested screenshots in place.
  const auto reply = build_computer_request(services_, contents, false);
  ASSERT_TRUE(reply.has_value()) << reply.error().text;
  EXPECT_EQ((*reply)["candidates"][0]["content"]["parts"][0]["text"], "Listo, terminé.");
  EXPECT_EQ(contents, before);

  const auto sent = fake_.peer().received("computer");
  // The checks below read sent[0], so the test has to end here if nothing arrived.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/v1beta1/projects/proj-x/locations/global/publishers/google/models/gemini-3.7-flash:generateContent");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer tok-7");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  const json body = json::parse(sent[0].body);
  EXPECT_EQ(body["contents"], contents);
  // The extra parentheses are needed because the preprocessor would split the macro argument at
  // commas inside braces.
  EXPECT_EQ(body["tools"][0], (json{{"computerUse", {{"environment", "ENVIRONMENT_DESKTOP"}}}}));
  const json& declaration = body["tools"][1]["functionDeclarations"][0];
  EXPECT_EQ(declaration["name"], "open_application");
  EXPECT_EQ(declaration["parameters"],
            (json{{"type", "OBJECT"}, {"properties", {{"name", {{"type", "STRING"}}}}}, {"required", {"name"}}}));
  EXPECT_EQ(body["generationConfig"], (json{{"temperature", 0.2}}));
}

TEST_F(ComputerRequestTest, HoistedFormMovesNestedScreenshotsBesideTheResponses) {
  json contents = conversation();
  // Three odd turns follow at indexes 3, 4 and 5: nested parts that are no list, a turn without
  // parts, and parts that are a string.
  contents.push_back({{"role", "user"}, {"parts", json::array({response("x", json("not a list"))})}});
  contents.push_back({{"role", "user"}});
  contents.push_back({{"role", "user"}, {"parts", "text"}});
  const json body = computer_request_body(contents, true);
  EXPECT_EQ(body["contents"][0], contents[0]);
  // Image B goes after both responses, not right behind the one it came from, and the emptied
  // response loses its "parts" key.
  EXPECT_EQ(body["contents"][2]["parts"], json::array({response("click"), response("wait"), image("B")}));
  // Nested parts that are not a list are dropped, and nothing is added in their place.
  EXPECT_EQ(body["contents"][3]["parts"], json::array({response("x")}));
  // The key must exist before the next line reads it, since operator[] on a const json does not
  // create it. Hoisting gives this turn a null "parts" that the input lacked.
  EXPECT_TRUE(body["contents"][4].contains("parts"));
  EXPECT_TRUE(body["contents"][4]["parts"].is_null());
  EXPECT_EQ(body["contents"][5]["parts"], "text");
  // Without hoisting, even the odd turns go out exactly as given.
  EXPECT_EQ(computer_request_body(contents, false)["contents"], contents);
}

TEST_F(ComputerRequestTest, EndpointsAndFailures) {
  struct Case {
    std::string name;
    // An empty list leaves the fake to its default answer, which is how the first case succeeds at
    // the regional endpoint.
    std::vector<ScriptedAnswer> global;
    std::vector<ScriptedAnswer> regional;
    std::string expected_error;  // empty: success from the regional endpoint
    std::size_t regional_calls;
    // Applies to the rows that name no code: the unreadable, closed and cut answers.
    ComputerFailure expected_code = ComputerFailure::Failed;
  };
  std::vector<Case> cases;
  cases.push_back({"404 then regional", {ScriptedAnswer::json(404, "{}")}, {}, "", 1});
  cases.push_back({"404 twice", {ScriptedAnswer::json(404, "{}")}, {ScriptedAnswer::json(404, "{}")},
                   "Google no aceptó la petición de control (HTTP 404)", 1, ComputerFailure::Refused});
  // The second answer decides the error: 404 then 400 reports HTTP 400 with RefusedForm, not the
  // first status.
  cases.push_back({"404 then regional 400", {ScriptedAnswer::json(404, "{}")}, {ScriptedAnswer::json(400, "{}")},
                   "Google no aceptó la petición de control (HTTP 400)", 1, ComputerFailure::RefusedForm});
  cases.push_back({"500 stops", {ScriptedAnswer::json(500, "{}")}, {}, "Google no aceptó la petición de control (HTTP 500)", 0,
                   ComputerFailure::Refused});
  // A 400 has its own code, RefusedForm, while 404 and 500 give Refused.
  cases.push_back({"400", {ScriptedAnswer::json(400, "{}")}, {}, "Google no aceptó la petición de control (HTTP 400)", 0,
                   ComputerFailure::RefusedForm});
  cases.push_back({"not JSON", {ScriptedAnswer::json(200, "<html>")}, {}, "Respuesta inválida", 0});
  cases.push_back({"closed", {peers::closed_before_head()}, {}, "Sin conexión con Google", 0});
  // The 5000-character filler keeps the payload well above the 100 passed beside it. The expected
  // text differs from that of a connection closed before the head.
  cases.push_back({"cut body", {peers::stream_dropped_after({json{{"a", std::string(5000, 'x')}}}, 100)}, {},
                   "Respuesta incompleta", 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fake, so the count at the end of the loop would otherwise include
    // earlier calls. Queued answers need no clearing as long as each case uses up its own.
    fake_.peer().clear_received();
    for (auto& answer : c.global) fake_.peer().enqueue("computer", std::move(answer));
    for (auto& answer : c.regional) fake_.peer().enqueue("computer_regional", std::move(answer));
    const auto reply = build_computer_request(services_, conversation(), false);
    if (c.expected_error.empty()) {
      ASSERT_TRUE(reply.has_value()) << reply.error().text;
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().text, c.expected_error);
      EXPECT_EQ(reply.error().code, c.expected_code);
    }
    // Checked for failures too: zero shows that statuses other than 404 never reach the second
    // endpoint.
    EXPECT_EQ(fake_.peer().count("computer_regional"), c.regional_calls);
  }
}

TEST_F(ComputerRequestTest, CredentialErrorComesBackUnchanged) {
  // Replaces what SetUp installed, so the failure happens before any HTTP request, as the zero
  // count below confirms.
  services_.access_token = []() -> std::expected<std::string, std::string> {
    return std::unexpected(std::string("ADC no disponible"));
  };
  const auto reply = build_computer_request(services_, conversation(), false);
  EXPECT_EQ(reply.error().text, "ADC no disponible");
  EXPECT_EQ(reply.error().code, ComputerFailure::Failed);
  EXPECT_EQ(fake_.peer().count("computer"), 0u);
}

}  // namespace
}  // namespace kavro::computer
