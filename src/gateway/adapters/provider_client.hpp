#pragma once
// The gateway's road to the providers' chat APIs: the blocking provider client (no proxy, no
// redirect followed, 5 s to connect, 120 s for a request), the request body of each provider
// with an adapter, and one streamed chat call.
//
// qwen, groq and deepseek speak the OpenAI-compatible chat API, gemini the Gemini API by key,
// ollama the local model server, reached at its numeric loopback address only. openai and
// anthropic have no adapter: every call for them ends with "ADAPTER_PREPARED_NOT_ENABLED".
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"
#include "common/http/http_client.hpp"
#include "gateway/adapters/provider_stream.hpp"
#include "gateway/governance/decision_records.hpp"
#include "gateway/governance/enums.hpp"
#include "gateway/governance/persisted.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kAdapterCount = 5;  // qwen, gemini, groq, deepseek, ollama

// The provider client that the calls made with one set of endpoints share, so that a call takes
// the connection an earlier one left open. It is built by the first call that needs it, not with
// the endpoints: building it opens libcurl and its libraries, which a run that calls no provider
// never needs.
class SharedProviderClient {
 public:
  explicit SharedProviderClient(std::shared_ptr<const common::http::HostMap> host_map);

  // The client, built now when no call has built it yet. A failure to build it is returned and
  // the next call tries again.
  std::expected<std::shared_ptr<common::http::HttpClient>, GatewayFailure> get();

  // Whether a call has built the client.
  bool built() const;

 private:
  std::shared_ptr<const common::http::HostMap> host_map_;
  // Held only to read or set `client_`, never while a client is built.
  mutable std::mutex mutex_;
  std::shared_ptr<common::http::HttpClient> client_;
};

// Where a provider call is sent, and the client it is sent with. Only test builds set a host
// map; the product passes none.
struct ProviderEndpoints {
  std::shared_ptr<const common::http::HostMap> host_map;
  // The client the calls share; when absent, each call builds its own.
  std::shared_ptr<SharedProviderClient> client;
};

// Endpoints whose calls share one provider client, built by the first of them.
ProviderEndpoints shared_provider_endpoints(std::shared_ptr<const common::http::HostMap> host_map = nullptr);

// The base address of a provider with an adapter (equal to the catalogue's `base_url`);
// nothing for openai and anthropic.
std::optional<std::string_view> provider_base_address(Provider provider);

// The blocking provider client: the endpoints' shared one, else built anew for the call;
// "CLIENT_ERROR" when it cannot be built.
std::expected<std::shared_ptr<common::http::HttpClient>, GatewayFailure> provider_http_client(
    const ProviderEndpoints& endpoints = {});

// The chat request bodies (keys in ascending order).
nlohmann::json openai_chat_body(std::string_view model_id, const std::vector<ChatMessage>& messages);
nlohmann::json build_gemini_request(std::string_view model_id, const std::vector<ChatMessage>& messages);
nlohmann::json ollama_chat_body(std::string_view model_id, const std::vector<ChatMessage>& messages);
// The body that `provider`'s adapter sends (qwen, groq and deepseek add their own keys to the
// OpenAI-compatible body). openai and anthropic have none: an empty object.
nlohmann::json adapter_build_body(Provider provider, std::string_view model_id,
                                  const std::vector<ChatMessage>& messages);

// The answer of one provider call.
struct AdapterReply {
  std::string content;
  ProviderUsage usage;  // the 2xx status and the last counts the stream reported
  bool truncated = false;  // the answer stopped at its token limit
};

// One streamed chat call to `provider`, blocking until the answer is read whole, the call
// fails or the cancel flag is seen set. `on_delta` gets each checked piece of text in order on
// the calling thread. Codes, besides those of the stream reader: "CANCELLED",
// "ADAPTER_PREPARED_NOT_ENABLED", "ADAPTER_IDENTITY_MISMATCH", "MODEL_ID_DENIED" (a Gemini
// model id that is not letters, digits, '-', '.' and '_'), "CLIENT_ERROR",
// "CREDENTIAL_REQUIRED", "TIMEOUT_OR_TRANSPORT_OUTCOME_UNCERTAIN" (no response head) and the
// status classes of a failed status (its body unread).
std::expected<AdapterReply, GatewayFailure> prepare_adapter(Provider provider, std::string_view model_id,
                                                         const std::optional<std::string>& credential,
                                                         const std::vector<ChatMessage>& messages,
                                                         const common::CancelFlag& cancel, const DeltaSink& on_delta,
                                                         const ProviderEndpoints& endpoints = {});

}  // namespace kavro::gateway
