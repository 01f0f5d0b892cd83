#pragma once
// Which providers may keep a key in the vault, and the name it is kept under.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::platform {

// The keyring schema of the vault entries; each entry carries the attributes "target" and
// "user".
inline constexpr const char* kVaultSchemaName = "com.tarnosk.kavro.r4";
inline constexpr const char* kVaultUserName = "KAVRO R4 owner";

// "KAVRO-R4/" + provider + "/owner-key" for deepseek, gemini, groq and qwen (compared byte for
// byte, lower case only); every other provider: "VAULT_PROVIDER_DENIED".
std::expected<std::string, std::string> vault_target_name(std::string_view provider);

}  // namespace kavro::platform
