#include "peers/cloud_fake.hpp"

#include <atomic>
#include <memory>

namespace kavro::peers {

CloudFake::CloudFake(std::string account) : account_(std::move(account)) {
  auto tokens = std::make_shared<std::atomic<int>>(0);
  peer_.route("token", "POST", "/token", [tokens](const ReceivedRequest&) {
    const int n = ++*tokens;
    return ScriptedAnswer::json(200, nlohmann::json{{"access_token", default_token(n)},
                                                    {"expires_in", 3599},
                                                    {"token_type", "Bearer"}}
                                         .dump());
  });
  peer_.route("userinfo", "GET", "/oauth2/v3/userinfo", [this](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, nlohmann::json{{"email", account_}, {"email_verified", true}}.dump());
  });
  const std::string model_path = "/v1/projects/[^/]+/locations/global/publishers/google/models/[^/]+";
  peer_.route("generate", "POST", model_path + ":streamGenerateContent", [](const ReceivedRequest&) {
    return sse_stream({sse_event(text_event({"Hola"})), sse_event(text_event({"."}, "STOP"))});
  });
  peer_.route("count", "POST", model_path + ":countTokens", [](const ReceivedRequest&) {
    return ScriptedAnswer::json(200, R"({"totalTokens":42})");
  });
  peer_.start();
}

std::map<std::string, std::string> CloudFake::host_map_entries() const {
  const std::string base = peer_.base_url();
  return {{"aiplatform.googleapis.com", base}, {"oauth2.googleapis.com", base}, {"www.googleapis.com", base}};
}

std::string CloudFake::default_token(int n) { return "fake-token-" + std::to_string(n); }

std::string sse_event(const nlohmann::json& event) { return "data: " + event.dump() + "\n\n"; }

nlohmann::json text_event(const std::vector<std::string>& texts, std::string_view finish_reason) {
  nlohmann::json parts = nlohmann::json::array();
  for (const auto& text : texts) parts.push_back({{"text", text}});
  nlohmann::json candidate = {{"content", {{"role", "model"}, {"parts", parts}}}};
  if (!finish_reason.empty()) candidate["finishReason"] = finish_reason;
  return {{"candidates", nlohmann::json::array({candidate})}, {"modelVersion", "fake-model-001"}};
}

ScriptedAnswer sse_stream(std::vector<std::string> pieces) {
  return ScriptedAnswer::chunks(200, "text/event-stream", std::move(pieces));
}

}  // namespace kavro::peers
