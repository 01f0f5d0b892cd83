/*
 * Replaces whole lists under a new revision, and edits a message's status without moving it.
 */
#include "records/conversation_messages.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kavro::records {

ConversationMessages& ConversationMessages::operator=(const ConversationMessages& other) {
  if (this != &other) list_ = other.list_;
  // Past the larger of the two: 3 assigned from 7 gives 8. Self-assignment also moves it on.
  revision_ = std::max(revision_, other.revision_) + 1;
  return *this;
}

ConversationMessages& ConversationMessages::operator=(ConversationMessages&& other) noexcept {
  if (this == &other) return *this;
  list_ = std::move(other.list_);
  other.list_.clear();
  revision_ = std::max(revision_, other.revision_) + 1;
  // The emptied source moves past the target too: 8 here gives it 9.
  other.revision_ = revision_ + 1;
  return *this;
}

ConversationMessages& ConversationMessages::operator=(List messages) noexcept {
  list_ = std::move(messages);
  ++revision_;
  return *this;
}

void ConversationMessages::set_status_only(size_type i, std::string_view status) {
  list_.at(i).mutable_value()["status"] = status;
  ++status_changes_;
}

}  // namespace kavro::records
