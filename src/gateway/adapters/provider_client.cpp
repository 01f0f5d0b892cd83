/*
 * Turns a provider and a list of chat messages into one streamed HTTP call and gathers the reply.
 * The provider's ordinal picks the base address, a switch picks the path and the JSON body, and
 * the client comes from the endpoints' shared holder or is built for the call. Once a 2xx head
 * arrives, the exchange goes to read_provider_stream, which checks the lines and feeds `on_delta`.
 * The cancel flag is looked at on entry and again just before the request starts, and it is handed
 * to the waits after that.
 */
#include "common/cancel_flag.hpp"
#include "common/try.hpp"
#include "gateway/adapters/provider_client.hpp"
#include "records/gemini_model.hpp"
#include "records/message_role.hpp"
#include "records/transcript_records.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace kavro::gateway {
namespace {

using nlohmann::json;

// The adapters, indexed by the provider's ordinal: each serves the provider at its index.
constexpr std::array<Provider, kAdapterCount> kAdapters = {Provider::qwen, Provider::gemini, Provider::groq,
                                                           Provider::deepseek, Provider::ollama};
// Parallel to kAdapters: entry i belongs to the provider with ordinal i, so both tables and the
// enum's order change together. A path is appended directly, which is why no address ends in '/'.
constexpr std::array<std::string_view, kAdapterCount> kBaseAddresses = {
    "https://dashscope-intl.aliyuncs.com/compatible-mode/v1",
    "https://generativelanguage.googleapis.com/v1beta",
    "https://api.groq.com/openai/v1",
    "https://api.deepseek.com",
    // The local model server, by its numeric address only: no name look-up decides where
    // private workspace text goes.
    "http://127.0.0.1:11434",
};

// Keeps system messages in their place in the list, where the Gemini body lifts them out.
json messages_json(const std::vector<ChatMessage>& messages) {
  json list = json::array();
  for (const ChatMessage& message : messages) list.push_back({{"content", message.content}, {"role", message.role}});
  return list;
}

// The id becomes part of the request path, so a '/', '?' or ':' in it could alter which resource
// is addressed. Reading bytes as unsigned keeps non-ASCII ones outside every range, so they are
// refused.
bool gemini_model_id_allowed(std::string_view id) {
  for (unsigned char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '_';
    if (!ok) return false;
  }
  return true;
}

using common::cancelled;

}  // namespace

// Ordinals 0 to 4 index the table; 5 and above have no adapter and give nothing.
std::optional<std::string_view> provider_base_address(Provider provider) {
  auto index = static_cast<std::size_t>(provider);
  if (index >= kAdapterCount) return std::nullopt;
  return kBaseAddresses[index];
}

namespace {

// Whatever stopped the build, the caller sees only CLIENT_ERROR.
std::expected<std::shared_ptr<common::http::HttpClient>, GatewayFailure> build_provider_client(
    std::shared_ptr<const common::http::HostMap> host_map) {
  common::http::ClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(5'000);
  options.total_timeout = std::chrono::milliseconds(120'000);
  options.proxy = common::http::ProxyPolicy::none;
  options.host_map = std::move(host_map);
  auto client = common::http::HttpClient::create(std::move(options));
  if (!client) return std::unexpected(GatewayError::CLIENT_ERROR);
  return std::move(*client);
}

}  // namespace

SharedProviderClient::SharedProviderClient(std::shared_ptr<const common::http::HostMap> host_map)
    : host_map_(std::move(host_map)) {}

// The lock is released before building, so a slow build never holds up built() or another get().
// That gap is why `client_` is tested again before it is set.
std::expected<std::shared_ptr<common::http::HttpClient>, GatewayFailure> SharedProviderClient::get() {
  {
    std::lock_guard lock(mutex_);
    if (client_) return client_;
  }
  auto built = KAVRO_TRY(build_provider_client(host_map_));
  std::lock_guard lock(mutex_);
  // Two first calls at once may both build one; the first stored is the one every call shares.
  if (!client_) client_ = std::move(built);
  return client_;
}

bool SharedProviderClient::built() const {
  std::lock_guard lock(mutex_);
  return client_ != nullptr;
}

std::expected<std::shared_ptr<common::http::HttpClient>, GatewayFailure> provider_http_client(
    const ProviderEndpoints& endpoints) {
  // A shared client was given its host map when it was made, so the endpoints' own `host_map`
  // counts only on the other path.
  if (endpoints.client) return endpoints.client->get();
  return build_provider_client(endpoints.host_map);
}

ProviderEndpoints shared_provider_endpoints(std::shared_ptr<const common::http::HostMap> host_map) {
  ProviderEndpoints endpoints;
  // The map is copied here and moved on the next line; in the other order the shared client would
  // receive a null map.
  endpoints.client = std::make_shared<SharedProviderClient>(host_map);
  endpoints.host_map = std::move(host_map);
  return endpoints;
}

json openai_chat_body(std::string_view model_id, const std::vector<ChatMessage>& messages) {
  return json{{"max_tokens", 512},
              {"messages", messages_json(messages)},
              {"model", model_id},
              {"stream", true},
              {"stream_options", {{"include_usage", true}}}};
}

// System messages are joined with line feeds into one instruction and the rest keep their order:
// system "A", user "B", system "C" gives the instruction "A\nC" and one content.
json build_gemini_request(std::string_view model_id, const std::vector<ChatMessage>& messages) {
  std::string system;
  bool first = true;
  json contents = json::array();
  for (const ChatMessage& message : messages) {
    if (message.role == records::message_role::kSystem) {
      // Asking `first` rather than whether `system` is empty keeps the separator after an empty
      // first message: "" then "B" gives "\nB".
      if (!first) system += '\n';
      system += message.content;
      first = false;
      continue;
    }
    contents.push_back(records::provider_content_from_message(message.role, message.content));
  }
  // Only an exact match with this id gets "minimal"; every other Gemini model gets "low".
  std::string_view level = model_id == records::gemini_model::kFlashLite ? "minimal" : "low";
  return json{{"contents", std::move(contents)},
              {"generationConfig", {{"maxOutputTokens", 512}, {"thinkingConfig", {{"thinkingLevel", level}}}}},
              {"systemInstruction", {{"parts", json::array({{{"text", system}}})}}}};
}

// The 4096 window equals kLocalContextWindowCap, the cap on the context length recorded for local
// models; change both together.
json ollama_chat_body(std::string_view model_id, const std::vector<ChatMessage>& messages) {
  return json{{"messages", messages_json(messages)},
              {"model", model_id},
              {"options", {{"num_ctx", 4096}, {"num_predict", 512}}},
              {"stream", true}};
}

json adapter_build_body(Provider provider, std::string_view model_id, const std::vector<ChatMessage>& messages) {
  switch (provider) {
    case Provider::qwen: {
      json body = openai_chat_body(model_id, messages);
      body["enable_thinking"] = false;
      return body;
    }
    case Provider::groq: {
      json body = openai_chat_body(model_id, messages);
      // The limit moves to another key, so the shared body's one is removed rather than sent
      // beside it.
      body.erase("max_tokens");
      body["max_completion_tokens"] = 512;
      body["reasoning_effort"] = "low";
      return body;
    }
    case Provider::deepseek: {
      json body = openai_chat_body(model_id, messages);
      body["thinking"] = {{"type", "disabled"}};
      return body;
    }
    case Provider::gemini: return build_gemini_request(model_id, messages);
    case Provider::ollama: return ollama_chat_body(model_id, messages);
    default: return json::object();
  }
}

std::expected<AdapterReply, GatewayFailure> prepare_adapter(Provider provider, std::string_view model_id,
                                                         const std::optional<std::string>& credential,
                                                         const std::vector<ChatMessage>& messages,
                                                         const common::CancelFlag& cancel, const DeltaSink& on_delta,
                                                         const ProviderEndpoints& endpoints) {
  if (cancelled(cancel)) return std::unexpected(GatewayError::CANCELLED);
  auto index = static_cast<std::size_t>(provider);
  if (index >= kAdapterCount) return std::unexpected(GatewayError::ADAPTER_PREPARED_NOT_ENABLED);
  // Guards against the enum and the tables drifting apart, which would send one provider's text
  // and key to another's address.
  if (kAdapters[index] != provider) return std::unexpected(GatewayError::ADAPTER_IDENTITY_MISMATCH);

  std::string url(kBaseAddresses[index]);
  switch (provider) {
    case Provider::gemini:
      if (!gemini_model_id_allowed(model_id)) return std::unexpected(GatewayError::MODEL_ID_DENIED);
      url += "/models/";
      url += model_id;
      // `alt=sse` asks for server-sent events, whose "data:" lines are what the stream reader
      // expects from every provider but ollama.
      url += ":streamGenerateContent?alt=sse";
      break;
    case Provider::ollama: url += "/api/chat"; break;
    default: url += "/chat/completions"; break;
  }

  auto client = KAVRO_TRY(provider_http_client(endpoints));

  common::http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  // dump() throws on a string that is not valid UTF-8, so the model id and messages must be valid
  // by this point.
  request.body = adapter_build_body(provider, model_id, messages).dump();
  request.headers.push_back({"Content-Type", "application/json"});
  // The local server gets no credential, even when the caller passes one.
  if (provider != Provider::ollama) {
    if (!credential) return std::unexpected(GatewayError::CREDENTIAL_REQUIRED);
    if (provider == Provider::gemini) {
      request.headers.push_back({"x-goog-api-key", *credential});
    } else {
      request.headers.push_back({"Authorization", "Bearer " + *credential});
    }
  }
  // Last chance to stop with nothing sent.
  if (cancelled(cancel)) return std::unexpected(GatewayError::CANCELLED);

  common::http::Exchange exchange = client->start(std::move(request));
  common::http::HeadWait head = exchange.wait_head(cancel ? cancel.get() : nullptr);
  if (head.end == common::http::WaitEnd::stopped) return std::unexpected(GatewayError::CANCELLED);
  // The request may already have reached the provider, so this code does not mean that it went
  // unprocessed.
  if (head.end != common::http::WaitEnd::ready) return std::unexpected(GatewayError::TIMEOUT_OR_TRANSPORT_OUTCOME_UNCERTAIN);
  if (head.head.status < 200 || head.head.status > 299) {
    return std::unexpected(provider_http_status_class(static_cast<std::uint16_t>(head.head.status)));
  }
  // A failure here drops the partial answer, though `on_delta` may already have received pieces of
  // it.
  auto answer = KAVRO_TRY(read_provider_stream(exchange, provider, model_id, cancel, on_delta));
  AdapterReply reply;
  reply.content = std::move(answer.content);
  reply.usage.http_status = static_cast<std::uint16_t>(head.head.status);
  reply.usage.input_tokens = answer.input_tokens;
  reply.usage.output_tokens = answer.output_tokens;
  reply.usage.cache_tokens = answer.cache_tokens;
  reply.truncated = answer.truncated;
  return reply;
}

}  // namespace kavro::gateway
