#pragma once
// The kind of a chat (the `kind` of its entry in the store's chat metadata), chosen before its
// first message.
#include <string_view>

namespace kavro::vertex::chat_kind {

inline constexpr std::string_view kChat = "chat";  // conversation, research and documents
inline constexpr std::string_view kCode = "code";  // building or fixing software in the authorised folder

}  // namespace kavro::vertex::chat_kind
