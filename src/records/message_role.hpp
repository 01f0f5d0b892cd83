#pragma once
// The roles of the messages of a conversation (the chat store's messages and a gateway
// conversation's history): who each message is from.
#include <string_view>

namespace kavro::records::message_role {

inline constexpr std::string_view kUser = "user";            // the person
inline constexpr std::string_view kAssistant = "assistant";  // the model's answer
inline constexpr std::string_view kSystem = "system";        // the instructions a gateway request starts with

}  // namespace kavro::records::message_role
