/*
 * Copies the parts of the store that a change may touch, so that restore can put them back.
 * Schedules, activity, consent, retention and selection are copied whole, but chats and their
 * marks only for the ids given; of the other chats just the id is remembered. The caller must
 * therefore name every existing chat it is about to change or remove. Restoring moves the copies
 * out, so a backup serves once.
 */
#include "vertex/store/store_backup.hpp"

#include <algorithm>

namespace kavro::vertex {

StoreBackup::StoreBackup(const Data& data, const std::vector<std::string>& ids)
    : schedules_(data.schedules),
      activity_(data.activity),
      consent_(data.consent),
      retain_(data.retain),
      selected_(data.selected) {
  ids_before_.reserve(data.conversations.size());
  for (const Conversation& chat : data.conversations) ids_before_.insert(chat.id);
  for (const std::string& id : ids) {
    // A repeated id is kept once, or restore would insert its chat twice.
    if (std::any_of(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.id == id; })) continue;
    Kept kept{.id = id};
    const auto found = std::find_if(data.conversations.begin(), data.conversations.end(),
                                    [&](const Conversation& chat) { return chat.id == id; });
    if (found != data.conversations.end()) {
      kept.place = static_cast<std::size_t>(found - data.conversations.begin());
      kept.chat = *found;
    }
    if (auto marks = data.chat_metadata.find(id); marks != data.chat_metadata.end()) kept.marks = marks->second;
    kept_.push_back(std::move(kept));
  }
  // An id that had no chat has no place, and an empty optional sorts before any number.
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.place < b.place; });
}

std::vector<std::string> StoreBackup::added(const Data& data) const {
  std::vector<std::string> ids;
  for (const Conversation& chat : data.conversations) {
    if (!ids_before_.contains(chat.id)) ids.push_back(chat.id);
  }
  return ids;
}

void StoreBackup::restore(Data& data) && {
  // Runs before the added chats are erased, since `added` finds them among the conversations.
  for (const std::string& id : added(data)) data.chat_metadata.erase(id);
  std::erase_if(data.conversations, [&](const Conversation& chat) {
    return !ids_before_.contains(chat.id) ||
           std::any_of(kept_.begin(), kept_.end(), [&](const Kept& kept) { return kept.id == chat.id; });
  });
  // In ascending places: each goes back where it was, the ones before it being back already.
  for (Kept& kept : kept_) {
    if (kept.chat) {
      // With A B C D and backups of B (1) and D (3), A C remain: B goes in at 1, then D at 3. The
      // minimum keeps the place within a shorter list.
      const std::size_t place = std::min(*kept.place, data.conversations.size());
      data.conversations.insert(data.conversations.begin() + static_cast<std::ptrdiff_t>(place), std::move(*kept.chat));
    }
    if (kept.marks) {
      data.chat_metadata[kept.id] = std::move(*kept.marks);
    } else {
      // Marks that did not exist at the time of the backup are taken away again.
      data.chat_metadata.erase(kept.id);
    }
  }
  data.schedules = std::move(schedules_);
  data.activity = std::move(activity_);
  data.consent = consent_;
  data.retain = retain_;
  data.selected = std::move(selected_);
}

}  // namespace kavro::vertex
