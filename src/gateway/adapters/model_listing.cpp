/*
 * Asks a provider over HTTP for its model ids, and the Ollama runtime for the details of one
 * model. Both calls get a client, send one request, wait for the head, read the JSON answer and
 * pick out fields only after testing their types. A listing fails when its outer shape is wrong
 * but passes over single bad entries. The details call keeps the model's initial values for what
 * the answer lacks.
 */
#include "gateway/adapters/model_listing.hpp"

#include <nlohmann/json.hpp>

#include "common/try.hpp"
#include "records/model_metadata_status.hpp"

namespace kavro::gateway {
namespace {

using nlohmann::json;

// The capability a local runtime lists for a model that completes text (Ollama's /api/show).
constexpr std::string_view kCompletionCapability = "completion";

// Bytes outside this ASCII set, such as a space, a quote, "?" or "%", make the whole id
// unacceptable; it is dropped by the listing, not repaired.
bool listed_id_allowed(std::string_view id) {
  if (id.empty() || id.size() > kListedModelIdLimit) return false;
  for (unsigned char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Selects the answer's shape: these two providers list entries under "models" with the id in
// "name", the others under "data" with the id in "id".
bool named_by_name(Provider provider) { return provider == Provider::gemini || provider == Provider::ollama; }

}  // namespace

// Repeated prefixes are all removed, 7 being the length of "models/": "models/models/x" gives "x".
// The result is a view into the caller's text and must not outlive it.
std::string_view strip_models_prefix(std::string_view id) {
  while (id.starts_with("models/")) id.remove_prefix(7);
  return id;
}

std::expected<std::vector<std::string>, GatewayFailure> provider_list_models(Provider provider,
                                                                          const std::optional<std::string>& credential,
                                                                          const ProviderEndpoints& endpoints) {
  auto client = KAVRO_TRY(provider_http_client(endpoints));
  auto base = provider_base_address(provider);
  if (!base) return std::unexpected(GatewayError::ADAPTER_PREPARED_NOT_ENABLED);

  common::http::Request request;
  request.method = "GET";
  request.url = std::string(*base);
  // Ollama is asked without a credential, even if one was given. Every other provider needs one,
  // and its absence is reported before a request is started.
  if (provider == Provider::ollama) {
    request.url += "/api/tags";
  } else {
    request.url += "/models";
    // The Gemini list is paged (50 by default); one page of its largest size holds more
    // than the 256 ids kept.
    if (provider == Provider::gemini) request.url += "?pageSize=1000";
    if (!credential) return std::unexpected(GatewayError::CREDENTIAL_REQUIRED);
    if (provider == Provider::gemini) {
      // Gemini takes its key in a header of its own, the others as a bearer token; either way the
      // key stays out of the URL.
      request.headers.push_back({"x-goog-api-key", *credential});
    } else {
      request.headers.push_back({"Authorization", "Bearer " + *credential});
    }
  }
  common::http::Exchange exchange = client->start(std::move(request));
  common::http::HeadWait head = exchange.wait_head();
  if (head.end != common::http::WaitEnd::ready) return std::unexpected(GatewayError::PROVIDER_CONNECTION_FAILED);
  auto answer = KAVRO_TRY(read_provider_json_answer(exchange, head.head.status, nullptr));

  const char* list_key = named_by_name(provider) ? "models" : "data";
  const char* id_key = named_by_name(provider) ? "name" : "id";
  if (!answer.is_object()) return std::unexpected(GatewayError::MODELS_SCHEMA_ERROR);
  auto list = answer.find(list_key);
  if (list == answer.end() || !list->is_array()) return std::unexpected(GatewayError::MODELS_SCHEMA_ERROR);
  std::vector<std::string> ids;
  for (const json& entry : *list) {
    // The limit counts ids kept, not entries seen, so skipped entries do not use it up. If every
    // entry is skipped, the result is an empty list and not an error.
    if (ids.size() >= kListedModelLimit) break;
    if (!entry.is_object()) continue;
    auto id = entry.find(id_key);
    if (id == entry.end() || !id->is_string()) continue;
    // The prefix goes before the check, so the length limit applies to the bare id, and an entry
    // of just "models/" becomes empty and is dropped. The view points into the answer, so the id
    // is copied when kept.
    std::string_view stripped = strip_models_prefix(id->get_ref<const std::string&>());
    if (listed_id_allowed(stripped)) ids.emplace_back(stripped);
  }
  return ids;
}

std::expected<Model, GatewayFailure> ollama_model_metadata(std::string_view name, const ProviderEndpoints& endpoints) {
  auto client = KAVRO_TRY(provider_http_client(endpoints));
  common::http::Request request;
  request.method = "POST";
  request.url = std::string(*provider_base_address(Provider::ollama)) + "/api/show";
  request.headers.push_back({"Content-Type", "application/json"});
  // Building the body as JSON escapes quotes and backslashes in the name.
  request.body = json{{"model", name}}.dump();
  common::http::Exchange exchange = client->start(std::move(request));
  common::http::HeadWait head = exchange.wait_head();
  if (head.end != common::http::WaitEnd::ready) return std::unexpected(GatewayError::LOCAL_MODEL_METADATA_UNAVAILABLE);
  auto answer = KAVRO_TRY(read_provider_json_answer(exchange, head.head.status, nullptr));

  Model model;
  model.provider = Provider::ollama;
  model.model_id = std::string(name);
  // Region, streaming and status are set here and not read from the answer.
  model.region = "LOCAL";
  model.streaming = true;
  model.metadata_status = records::ModelMetadataStatus::LOCAL_RUNTIME_OBSERVED;
  if (answer.is_object()) {
    if (auto caps = answer.find("capabilities"); caps != answer.end() && caps->is_array()) {
      for (const json& cap : *caps) {
        // Text input is recorded only when the runtime lists completion; without it the modalities
        // stay as the model began.
        if (cap.is_string() && cap.get_ref<const std::string&>() == kCompletionCapability) {
          model.input_modalities = {"text"};
          break;
        }
      }
    }
    if (auto info = answer.find("model_info"); info != answer.end() && info->is_object()) {
      for (auto it = info->begin(); it != info->end(); ++it) {
        // The part before the dot names the model's architecture, as in "llama.context_length", so
        // only the ending is matched.
        if (!std::string_view(it.key()).ends_with(".context_length")) continue;
        std::optional<std::uint64_t> length;
        // Negative numbers, fractions and texts leave the length unset and are passed over.
        if (it->is_number_unsigned()) length = it->get<std::uint64_t>();
        else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) length = it->get<std::int64_t>();
        // The smallest length wins when several keys match: 8192 and 4096 give 4096, in either
        // order.
        if (length && (!model.context_window || *length < *model.context_window)) model.context_window = length;
      }
      // The cap only lowers a window that was found; it never supplies one.
      if (model.context_window && *model.context_window > kLocalContextWindowCap) {
        model.context_window = kLocalContextWindowCap;
      }
    }
  }
  return model;
}

}  // namespace kavro::gateway
