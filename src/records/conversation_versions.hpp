#pragma once
// The versions of a chat's turns that are not on its shown path: the chat's `versions` member,
// written after its eleven keys only when it holds a fork, so that a chat with one version is
// stored exactly as before. The chat's `messages` stay the shown path; every reader of them works
// on that path alone.
//
// Form: {"forks":[Fork...]}, forks in ascending `at`.
//   Fork  {"at":i,"shown":n,"set_aside":[Tail...]}: at message index i of the path that holds
//         it, versions are numbered 1..m in the order they were made (m = 1 + the tails set
//         aside); `shown` is the number of the one on the path.
//   Tail  {"version":n,"messages":[...],"forks":[Fork...],"compaction":{...}?}: the messages from
//         index i to that version's end, with the forks inside it (their `at` counted on the whole
//         path, so a tail chosen again brings them back as they were), and, when the chat's
//         compaction covered messages past i as it was set aside, the compaction of that moment.
// Readers check the form (settle_conversation_versions): a chat whose member breaks it fails its
// read like any other malformed member.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/json_text_value.hpp"
#include "records/record.hpp"

namespace kavro::records {

struct Conversation;

// The chat's compaction as it stood when a tail was set aside.
struct VersionCompaction {
  std::uint64_t compacted = 0;
  std::string summary;
  std::string summary_hash;
  std::uint64_t context_tokens = 0;
  std::uint64_t compaction_tokens = 0;

  bool operator==(const VersionCompaction&) const = default;
};
const RecordTable& record_table(std::type_identity<VersionCompaction>);

struct VersionFork;

struct VersionTail {
  std::uint64_t version = 0;
  std::vector<JsonTextValue> messages;  // from the fork's index to this version's end
  std::vector<VersionFork> forks;       // inside this version, `at` counted on the whole path
  std::optional<VersionCompaction> compaction;

  bool operator==(const VersionTail&) const;
};
const RecordTable& record_table(std::type_identity<VersionTail>);

struct VersionFork {
  std::uint64_t at = 0;
  std::uint64_t shown = 0;
  std::vector<VersionTail> set_aside;  // every version but the shown one, in ascending number

  bool operator==(const VersionFork&) const = default;
  // How many versions the fork holds (the shown one counted).
  std::size_t count() const { return set_aside.size() + 1; }
};
const RecordTable& record_table(std::type_identity<VersionFork>);

struct ConversationVersions {
  std::vector<VersionFork> forks;  // in ascending `at`

  bool operator==(const ConversationVersions&) const = default;
};
const RecordTable& record_table(std::type_identity<ConversationVersions>);

// One step towards a version set aside: version `version` of the fork at `at` of the path shown
// once the steps before it are taken (the shown path for the first).
struct VersionChoice {
  std::uint64_t at = 0;
  std::uint64_t version = 0;

  bool operator==(const VersionChoice&) const = default;
};
const RecordTable& record_table(std::type_identity<VersionChoice>);

// A chat's `versions` member: read as a std::optional of the versions, with the revision that a
// writer of the store checks, as the chat's messages have theirs (conversation_messages.hpp), so
// that a save looks into the versions only when they may have changed. Every change moves the
// revision on: assigning, `reset`, `emplace`, `edit`. A copy keeps the revision of what it copies;
// an assignment moves it past both. The revision is no part of the value.
class ChatVersions {
 public:
  using value_type = ConversationVersions;
  using optional_like = void;  // read and written by the records as a std::optional

  ChatVersions() = default;
  ChatVersions(std::optional<ConversationVersions> value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ChatVersions(ConversationVersions value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  ChatVersions(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  ChatVersions(const ChatVersions&) = default;
  ChatVersions(ChatVersions&& other) noexcept : value_(std::move(other.value_)), revision_(other.revision_) {
    other.value_.reset();
    ++other.revision_;
  }
  ChatVersions& operator=(const ChatVersions& other) {
    if (this != &other) assign(other.value_, other.revision_);
    return *this;
  }
  ChatVersions& operator=(ChatVersions&& other) noexcept {
    if (this == &other) return *this;
    revision_ = std::max(revision_, other.revision_) + 1;
    value_ = std::move(other.value_);
    other.value_.reset();
    ++other.revision_;
    return *this;
  }
  ChatVersions& operator=(std::optional<ConversationVersions> value) {
    ++revision_;
    value_ = std::move(value);
    return *this;
  }
  ChatVersions& operator=(ConversationVersions value) { return *this = std::optional<ConversationVersions>(std::move(value)); }
  ChatVersions& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  ~ChatVersions() = default;

  explicit operator bool() const noexcept { return value_.has_value(); }
  bool has_value() const noexcept { return value_.has_value(); }
  const ConversationVersions& operator*() const { return *value_; }
  const ConversationVersions* operator->() const { return &*value_; }
  const std::optional<ConversationVersions>& get() const noexcept { return value_; }
  std::uint64_t revision() const noexcept { return revision_; }

  // Changing them.
  ConversationVersions& emplace() {
    ++revision_;
    return value_.emplace();
  }
  ConversationVersions& edit() {
    ++revision_;
    return value_.value();
  }
  void reset() noexcept {
    ++revision_;
    value_.reset();
  }

  friend bool operator==(const ChatVersions& a, const ChatVersions& b) { return a.value_ == b.value_; }

 private:
  void assign(const std::optional<ConversationVersions>& value, std::uint64_t other_revision) {
    revision_ = std::max(revision_, other_revision) + 1;
    value_ = value;
  }
  std::optional<ConversationVersions> value_;
  std::uint64_t revision_ = 0;
};

// The failure text of a `versions` member that breaks the form ("versiones ilegibles: ...").
inline constexpr std::string_view kVersionsUnreadable = "versiones ilegibles";

// Checks what the reader of the fields cannot: forks in ascending `at`, each on the path that
// holds it (the chat's path, or a tail's path: the messages before the fork and the tail's own),
// each tail's forks past its own index, every version number 1..m once, no empty tail, a stored
// compaction no longer than the path it covers. A chat without versions passes; a member holding
// no fork is left out, as a chat with one version is written without it.
std::expected<void, std::string> settle_conversation_versions(Conversation& chat);

}  // namespace kavro::records
