#pragma once
// One conversation of a Claude export as a KAVRO chat: `uuid`, `name`, `created_at`,
// `updated_at` and `chat_messages` in order; each message's `sender` (human or assistant), its
// `content` parts of type `text` (else its `text`), `created_at`; its thinking, tool calls and
// their results, its `attachments` (with their extracted text) and `files` (by name) kept as
// folded sections.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "history_import/imported_chat.hpp"

namespace kavro::history_import {

// Whether `conversation` has the shape of a Claude export's conversation (a `chat_messages` array).
bool is_claude_conversation(const nlohmann::json& conversation);

ImportedChat claude_chat(const nlohmann::json& conversation, std::string_view element_text);

}  // namespace kavro::history_import
