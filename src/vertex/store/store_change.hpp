#pragma once
// What one save of the conversation store changed: the parts the disk writes and the windows read
// again. A save that does not say what it changed counts as changing everything, so a change that
// names too little is the only way to miss one; naming too much only costs time.
#include <set>
#include <string>
#include <string_view>

namespace kavro::vertex {

struct StoreChange {
  bool everything = true;  // every part of the store, whatever the fields below say
  bool settings = false;   // version, consent, principal, project, retain, selected
  bool schedules = false;  // the schedule entries
  bool activity = false;   // records appended to the activity log
  bool membership = false;  // chats added or removed (their ids are in `chats`)
  // Chats changed, added or removed: each one's fields, messages and marks (`chat_metadata`).
  std::set<std::string> chats{};

  static StoreChange all() { return {}; }
  // Chat `id` (its messages, fields or marks), with the activity log.
  static StoreChange chat(std::string_view id) {
    StoreChange change{.everything = false, .activity = true};
    change.chats.emplace(id);
    return change;
  }
  static StoreChange only_settings() { return {.everything = false, .settings = true}; }
  static StoreChange only_schedules() { return {.everything = false, .schedules = true}; }
  static StoreChange only_activity() { return {.everything = false, .activity = true}; }

  // This change and `other` together.
  void add(const StoreChange& other) {
    everything = everything || other.everything;
    settings = settings || other.settings;
    schedules = schedules || other.schedules;
    activity = activity || other.activity;
    membership = membership || other.membership;
    chats.insert(other.chats.begin(), other.chats.end());
  }
};

}  // namespace kavro::vertex
