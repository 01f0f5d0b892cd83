/*
 * Declares the JSON forms of a conversation's versions and checks that its forks fit the messages
 * they refer to. The check starts at settle_conversation_versions and descends by turns:
 * check_forks goes through the forks of one path and hands each version set aside to check_tail,
 * which sends that version's own forks back to check_forks. The first fault found ends it with one
 * error text.
 */
#include "records/conversation_versions.hpp"

#include <fmt/format.h>

#include "records/conversation.hpp"
#include "records/record_table.hpp"

namespace kavro::records {

// Comparing a tail compares its forks, and those their own tails, down to the innermost fork.
bool VersionTail::operator==(const VersionTail&) const = default;

const RecordTable& record_table(std::type_identity<VersionCompaction>) {
  static const RecordTable table("VersionCompaction", refuse_undeclared, {
      required<&VersionCompaction::compacted>("compacted"),
      required<&VersionCompaction::summary>("summary"),
      required<&VersionCompaction::summary_hash>("summary_hash"),
      required<&VersionCompaction::context_tokens>("context_tokens"),
      required<&VersionCompaction::compaction_tokens>("compaction_tokens"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<VersionTail>) {
  static const RecordTable table("VersionTail", refuse_undeclared, {
      required<&VersionTail::version>("version"),
      required<&VersionTail::messages>("messages"),
      required<&VersionTail::forks>("forks"),
      object_only<&VersionTail::compaction>("compaction"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<VersionFork>) {
  static const RecordTable table("VersionFork", refuse_undeclared, {
      required<&VersionFork::at>("at"),
      required<&VersionFork::shown>("shown"),
      required<&VersionFork::set_aside>("set_aside"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<ConversationVersions>) {
  static const RecordTable table("ConversationVersions", refuse_undeclared, {
      required<&ConversationVersions::forks>("forks"),
  });
  return table;
}

const RecordTable& record_table(std::type_identity<VersionChoice>) {
  static const RecordTable table("VersionChoice", refuse_undeclared, {
      required<&VersionChoice::at>("at"),
      required<&VersionChoice::version>("version"),
  });
  return table;
}

namespace {

std::unexpected<std::string> unreadable(std::string_view why) {
  return std::unexpected(fmt::format("{}: {}", kVersionsUnreadable, why));
}

std::expected<void, std::string> check_forks(const std::vector<VersionFork>& forks, std::uint64_t first,
                                             std::uint64_t path_size);

// One tail of the fork at `at`: not empty, its forks on its own path past `at`, its compaction
// within that path.
std::expected<void, std::string> check_tail(const VersionTail& tail, std::uint64_t at) {
  if (tail.messages.empty()) return unreadable(fmt::format("versión {} vacía en {}", tail.version, at));
  // Positions count from the start of the chat, as a tail follows the `at` messages before it: a
  // tail of 2 messages at 3 makes a path of 5, and its own forks may stand only at 4.
  const std::uint64_t path_size = at + tail.messages.size();
  if (tail.compaction && tail.compaction->compacted > path_size) {
    return unreadable(fmt::format("compactación fuera de la versión {} en {}", tail.version, at));
  }
  return check_forks(tail.forks, at + 1, path_size);
}

// Forks in ascending `at`, each at `first` or past it and inside a path of `path_size` messages,
// each numbering its versions 1..m once.
std::expected<void, std::string> check_forks(const std::vector<VersionFork>& forks, std::uint64_t first,
                                             std::uint64_t path_size) {
  // The lowest position the next fork may take. After a fork at 2 it is 3, so a second fork at 2
  // or an earlier one is refused.
  std::uint64_t next = first;
  for (const VersionFork& fork : forks) {
    if (fork.at < next || fork.at >= path_size) return unreadable(fmt::format("bifurcación en {}", fork.at));
    next = fork.at + 1;
    if (fork.set_aside.empty()) return unreadable(fmt::format("bifurcación sin versiones en {}", fork.at));
    // Index 0 stays unused, so version n marks seen[n]. The shown version and those set aside
    // share one numbering: with a count of 3, shown 2 beside 1 and 3 passes, while shown 2 beside
    // 1 and 2 fails on the repeat.
    std::vector<bool> seen(fork.count() + 1, false);
    const auto number = [&](std::uint64_t n) {
      if (n == 0 || n > fork.count() || seen[n]) return false;
      seen[n] = true;
      return true;
    };
    if (!number(fork.shown)) return unreadable(fmt::format("número de versión en {}", fork.at));
    std::uint64_t last = 0;
    for (const VersionTail& tail : fork.set_aside) {
      if (tail.version <= last || !number(tail.version)) return unreadable(fmt::format("número de versión en {}", fork.at));
      last = tail.version;
      if (auto checked = check_tail(tail, fork.at); !checked) return checked;
    }
  }
  return {};
}

}  // namespace

std::expected<void, std::string> settle_conversation_versions(Conversation& chat) {
  if (!chat.versions) return {};
  if (chat.versions->forks.empty()) {
    // An empty list becomes an absent one, so a chat without forks has a single form and compares
    // equal to one that never had any.
    chat.versions.reset();
    return {};
  }
  return check_forks(chat.versions->forks, 0, chat.messages.size());
}

}  // namespace kavro::records
