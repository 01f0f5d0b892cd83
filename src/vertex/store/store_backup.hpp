#pragma once
// What a change to a few chats may touch, kept to put back when the change or its save fails: the
// chats it names (with their places), their marks, the chats there were, the settings, the
// schedule entries and the activity log. Copying these, not the whole store, keeps a change to one
// chat as cheap as that chat, however long the history.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "vertex/store/store_data.hpp"

namespace kavro::vertex {

class StoreBackup {
 public:
  // Kept before a change that may change, add or remove the chats `ids` and add chats at the end.
  StoreBackup(const Data& data, const std::vector<std::string>& ids);

  // Puts the store back as it was when kept: the chats named as they were and where they were,
  // the chats added since gone, the rest as it was kept.
  void restore(Data& data) &&;

  // The ids of the chats added since the store was kept (at its end, in order).
  std::vector<std::string> added(const Data& data) const;

 private:
  struct Kept {
    std::string id{};
    std::optional<std::size_t> place{};  // where the chat was, when it was there
    std::optional<Conversation> chat{};
    std::optional<JsonValue> marks{};
  };
  std::vector<Kept> kept_;
  std::unordered_set<std::string> ids_before_;
  std::vector<JsonValue> schedules_;
  std::vector<JsonValue> activity_;
  bool consent_ = false;
  bool retain_ = true;
  std::string selected_;
};

}  // namespace kavro::vertex
