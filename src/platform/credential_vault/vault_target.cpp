/*
 * Builds an entry name only for a provider on a fixed list: "groq" gives
 * "KAVRO-R4/groq/owner-key", while "Groq" or an empty name is denied.
 */
#include "platform/credential_vault/vault_target.hpp"

#include <array>

namespace kavro::platform {

std::expected<std::string, std::string> vault_target_name(std::string_view provider) {
  constexpr std::array<std::string_view, 4> kVaultProviders = {"deepseek", "gemini", "groq", "qwen"};
  for (const auto allowed : kVaultProviders) {
    if (provider == allowed) return "KAVRO-R4/" + std::string(provider) + "/owner-key";
  }
  return std::unexpected(std::string("VAULT_PROVIDER_DENIED"));
}

}  // namespace kavro::platform
