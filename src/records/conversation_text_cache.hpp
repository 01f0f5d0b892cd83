#pragma once
// Text that a reader above the records writes from a conversation's messages (a model request's
// history), kept with the conversation between turns so that the next reading writes only the
// messages appended since. Never stored, and no part of the conversation's value: two caches are
// always equal, so a conversation compares, copies and moves as before.
//
// The text is trusted only at the revision of the messages it was written at: every change to them
// but an append moves that revision on (conversation_messages.hpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kavro::records {

// The contents written for a conversation's first `messages` messages, the last one left open.
struct KeptMessagesText {
  std::uint64_t revision = 0;   // the messages' revision when written
  std::uint64_t compacted = 0;  // the conversation's compaction when written
  std::string summary;          // and its summary
  std::size_t messages = 0;     // the messages it covers
  std::string text;             // the contents written for them, joined by commas, the last one open
  std::size_t contents = 0;     // the contents in `text`
  std::size_t last_start = 0;   // where the last content starts in `text`
  std::string role;             // the last content's role
};

struct ConversationTextCache {
  // Shared by the copies of a conversation; changed in place only by its one holder.
  std::shared_ptr<KeptMessagesText> kept;

  friend bool operator==(const ConversationTextCache&, const ConversationTextCache&) noexcept { return true; }
};

}  // namespace kavro::records
