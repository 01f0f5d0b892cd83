#pragma once
// Proving a provider connection: the provider's model list, and the metadata of the local
// model server's models as catalogue records.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/adapters/provider_client.hpp"
#include "gateway/governance/catalog.hpp"
#include "gateway/governance/gateway_error.hpp"

namespace kavro::gateway {

inline constexpr std::size_t kListedModelLimit = 256;
inline constexpr std::size_t kListedModelIdLimit = 200;
inline constexpr std::uint64_t kLocalContextWindowCap = 4096;

// Removes every leading "models/".
std::string_view strip_models_prefix(std::string_view id);

// The ids the provider lists, in its order, at most 256; entries without a usable id (1 to
// 200 bytes of letters, digits, '-', '.', '/', ':' and '_') are passed over. Codes:
// "ADAPTER_PREPARED_NOT_ENABLED", "CLIENT_ERROR", "CREDENTIAL_REQUIRED",
// "PROVIDER_CONNECTION_FAILED" (no response head), the JSON answer reader's codes and
// "MODELS_SCHEMA_ERROR" (no list where the provider keeps it).
std::expected<std::vector<std::string>, GatewayFailure> provider_list_models(Provider provider,
                                                                          const std::optional<std::string>& credential,
                                                                          const ProviderEndpoints& endpoints = {});

// The local model server's record of `name`: text input when it can complete text, the
// smallest context length it reports capped at 4096, observed locally. Codes:
// "CLIENT_ERROR", "LOCAL_MODEL_METADATA_UNAVAILABLE" (no response head) and the JSON answer
// reader's codes.
std::expected<Model, GatewayFailure> ollama_model_metadata(std::string_view name, const ProviderEndpoints& endpoints = {});

}  // namespace kavro::gateway
