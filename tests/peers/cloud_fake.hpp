#pragma once
// The fake of the cloud AI service and Google's OAuth endpoints, reached through the HTTP
// client's host map (host_map_entries()). Routes:
//   "token"     POST /token                          answers {"access_token","expires_in"}
//   "userinfo"  GET  /oauth2/v3/userinfo             answers {"email": the account}
//   "generate"  POST /v1/projects/P/locations/global/publishers/google/models/M:streamGenerateContent
//               answers a short server-sent-event stream ending in finishReason STOP
//   "count"     POST /v1/projects/P/locations/global/publishers/google/models/M:countTokens
//               answers {"totalTokens": 42}
// Queue other answers with peer().enqueue(route, ...); the helpers below build the streams.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/scripted_peer.hpp"

namespace kavro::peers {

class CloudFake {
 public:
  // `account` is the e-mail the user-info route gives by default.
  explicit CloudFake(std::string account);

  ScriptedPeer& peer() { return peer_; }
  const ScriptedPeer& peer() const { return peer_; }
  std::string base_url() const { return peer_.base_url(); }

  // The public hosts this fake stands for, each mapped to base_url().
  std::map<std::string, std::string> host_map_entries() const;

  // The access token the default token answer carries (one per answer: "fake-token-1", ...).
  static std::string default_token(int n);

 private:
  std::string account_;
  ScriptedPeer peer_;
};

// One server-sent event line: "data: " + the compact JSON + "\n\n".
std::string sse_event(const nlohmann::json& event);
// An event whose first candidate holds text parts (and a finishReason when not empty).
nlohmann::json text_event(const std::vector<std::string>& texts, std::string_view finish_reason = {});
// A chunked event-stream answer of status 200 from raw pieces (split anywhere).
ScriptedAnswer sse_stream(std::vector<std::string> pieces);

}  // namespace kavro::peers
