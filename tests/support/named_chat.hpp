#pragma once
// A chat of the conversation store as tests seed it: its id, its name and its messages.
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "records/conversation.hpp"

namespace kavro::testing {

inline records::Conversation named_chat(std::string id, std::string name, std::vector<nlohmann::json> messages) {
  records::Conversation chat;
  chat.id = std::move(id);
  chat.name = std::move(name);
  for (nlohmann::json& message : messages) chat.messages.emplace_back(std::move(message));
  return chat;
}

}  // namespace kavro::testing
