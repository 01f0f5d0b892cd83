#pragma once
// Text that a reader above the records writes from a conversation's messages (a model request's
// history), kept with the conversation between turns so that the next reading writes only the
// messages appended since. Never stored, and no part of the conversation's value: two caches are
// always equal, so a conversation compares, copies and moves as before.
//
// The text is trusted only at the revision it was written at. Whoever changes the messages in any
// way but appending (edits a message, removes, replaces or reorders messages, assigns the whole
// list) calls messages_changed(). The one change that needs no call is a message's "status"
// member alone: no reader of the kept text reads it (the turn's end marks the person's message
// complete that way on every turn). A whole conversation assigned brings its own text and revision.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kavro::records {

// The contents written for a conversation's first `messages` messages, the last one left open.
struct KeptMessagesText {
  std::uint64_t revision = 0;   // the conversation's revision when written
  std::uint64_t compacted = 0;  // the conversation's compaction when written
  std::string summary;          // and its summary
  std::size_t messages = 0;     // the messages it covers
  std::string text;             // the contents written for them, joined by commas, the last one open
  std::size_t contents = 0;     // the contents in `text`
  std::size_t last_start = 0;   // where the last content starts in `text`
  std::string role;             // the last content's role
};

class ConversationTextCache {
 public:
  void messages_changed() noexcept { ++revision_; }
  std::uint64_t revision() const noexcept { return revision_; }

  // Shared by the copies of a conversation; changed in place only by its one holder.
  std::shared_ptr<KeptMessagesText> kept;

  friend bool operator==(const ConversationTextCache&, const ConversationTextCache&) noexcept { return true; }

 private:
  std::uint64_t revision_ = 0;
};

}  // namespace kavro::records
