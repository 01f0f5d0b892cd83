#pragma once
// The refusal of a text that the user asks the conversation store to keep (a message, a chat's
// id, name or project) when the secret screen finds what looks like a credential in it.
#include <expected>
#include <string>
#include <string_view>

namespace kavro::vertex {

inline constexpr std::string_view kNoCredentials = "No envíes credenciales en el chat.";

// Fails with "No envíes credenciales en el chat." when `text` trips the secret screen.
std::expected<void, std::string> refuse_credentials(std::string_view text);

}  // namespace kavro::vertex
