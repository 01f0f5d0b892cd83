#pragma once
// One conversation of a ChatGPT export as a KAVRO chat: its id (`conversation_id`, else `id`),
// `title`, `create_time`, `update_time`, `is_archived`, and its tree (chatgpt_tree.hpp).
#include <nlohmann/json_fwd.hpp>

#include "history_import/imported_chat.hpp"

namespace kavro::history_import {

// Whether `conversation` has the shape of a ChatGPT export's conversation (a `mapping` object).
bool is_chatgpt_conversation(const nlohmann::json& conversation);

// `element_text`: the conversation's JSON text, whose digest names a conversation without an id.
// Its images are looked up in `images` with the new chat's id.
ImportedChat chatgpt_chat(const nlohmann::json& conversation, std::string_view element_text,
                          const ChatImageLookup& images = {});

}  // namespace kavro::history_import
