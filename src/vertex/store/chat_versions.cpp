#include "vertex/store/chat_versions.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/fail.hpp"
#include "records/json_members.hpp"
#include "records/message_role.hpp"

namespace kavro::vertex {
namespace {

using records::Conversation;
using records::ConversationVersions;
using records::JsonTextValue;
using records::VersionCompaction;
using records::VersionFork;
using records::VersionTail;

// The chat's forks split around `at`: before it, at it (at most one), past it.
struct SplitForks {
  std::vector<VersionFork> before;
  std::optional<VersionFork> here;
  std::vector<VersionFork> past;
};

SplitForks split_forks(Conversation& chat, std::uint64_t at) {
  SplitForks split;
  if (!chat.versions) return split;
  for (VersionFork& fork : chat.versions.edit().forks) {
    if (fork.at < at) {
      split.before.push_back(std::move(fork));
    } else if (fork.at == at) {
      split.here = std::move(fork);
    } else {
      split.past.push_back(std::move(fork));
    }
  }
  return split;
}

// The chat's forks as `forks` (in ascending `at`); none leaves the member out.
void put_forks(Conversation& chat, std::vector<VersionFork> forks) {
  if (forks.empty()) {
    chat.versions.reset();
  } else {
    chat.versions = ConversationVersions{std::move(forks)};
  }
}

// The chat's compaction when it covers a message past `at` (it then belongs to the path from `at`).
std::optional<VersionCompaction> compaction_past(const Conversation& chat, std::uint64_t at) {
  if (chat.compacted <= at) return std::nullopt;
  return VersionCompaction{chat.compacted, chat.summary, chat.summary_hash, chat.context_tokens, chat.compaction_tokens};
}

void put_compaction(Conversation& chat, const VersionCompaction& compaction) {
  chat.compacted = compaction.compacted;
  chat.summary = compaction.summary;
  chat.summary_hash = compaction.summary_hash;
  chat.context_tokens = compaction.context_tokens;
  chat.compaction_tokens = compaction.compaction_tokens;
}

// The path from `at` on, taken off the chat's messages.
std::vector<JsonTextValue> take_path_from(Conversation& chat, std::size_t at) {
  const auto first = chat.messages.begin() + static_cast<std::ptrdiff_t>(at);
  std::vector<JsonTextValue> taken(first, chat.messages.end());
  chat.messages.erase(first, chat.messages.end());
  return taken;
}

// A failed answer: one with an error and no words of its own (a stopped answer that kept the
// words it had streamed is an answer like any other, kept as a version).
bool is_failed_answer(const nlohmann::json& message) {
  return records::text_is(records::member(message, "role"), records::message_role::kAssistant) &&
         records::member(message, "error").is_string() && !records::member(message, "stopped").is_boolean();
}

// Whether the path from `at` is the person's message alone or with a failed answer, nothing more.
bool only_failed_turn(const Conversation& chat, std::size_t at) {
  const std::size_t after = chat.messages.size() - at - 1;
  return after == 0 || (after == 1 && is_failed_answer(chat.messages.back().get()));
}

void insert_tail(VersionFork& fork, VersionTail tail) {
  const auto place = std::lower_bound(fork.set_aside.begin(), fork.set_aside.end(), tail.version,
                                      [](const VersionTail& kept, std::uint64_t n) { return kept.version < n; });
  fork.set_aside.insert(place, std::move(tail));
}

}  // namespace

std::expected<SetAside, std::string> set_aside(Conversation& chat, std::size_t at) {
  if (at >= chat.messages.size()) return common::fail(kMessageGone);
  const bool forks_past = chat.versions && std::ranges::any_of(chat.versions->forks, [at](const VersionFork& fork) {
                            return fork.at > at;
                          });
  std::optional<VersionCompaction> compaction = compaction_past(chat, at);
  if (compaction) put_compaction(chat, VersionCompaction{});
  if (!forks_past && only_failed_turn(chat, at)) {
    chat.messages.erase(chat.messages.begin() + static_cast<std::ptrdiff_t>(at), chat.messages.end());
    return SetAside::dropped;
  }
  SplitForks split = split_forks(chat, at);
  VersionFork fork = split.here ? std::move(*split.here) : VersionFork{at, 1, {}};
  insert_tail(fork, VersionTail{fork.shown, take_path_from(chat, at), std::move(split.past), std::move(compaction)});
  fork.shown = fork.count();
  split.before.push_back(std::move(fork));
  put_forks(chat, std::move(split.before));
  return SetAside::kept;
}

std::expected<void, std::string> choose_version(Conversation& chat, std::uint64_t at, std::uint64_t version) {
  const auto forks = chat.versions ? std::span<const VersionFork>(chat.versions->forks) : std::span<const VersionFork>();
  const auto fork = std::ranges::find(forks, at, &VersionFork::at);
  if (fork == forks.end()) return common::fail(kVersionMissing);
  const auto chosen = std::ranges::find(fork->set_aside, version, &VersionTail::version);
  if (version == fork->shown) return {};
  if (chosen == fork->set_aside.end()) return common::fail(kVersionMissing);

  SplitForks split = split_forks(chat, at);
  VersionFork here = std::move(*split.here);
  const auto incoming_at = std::ranges::find(here.set_aside, version, &VersionTail::version);
  VersionTail incoming = std::move(*incoming_at);
  here.set_aside.erase(incoming_at);

  std::optional<VersionCompaction> compaction = compaction_past(chat, at);
  if (incoming.compaction) {
    put_compaction(chat, *incoming.compaction);
  } else if (compaction) {
    put_compaction(chat, VersionCompaction{});
  }
  insert_tail(here, VersionTail{here.shown, take_path_from(chat, at), std::move(split.past), std::move(compaction)});
  for (JsonTextValue& message : incoming.messages) chat.messages.push_back(std::move(message));
  here.shown = version;
  split.before.push_back(std::move(here));
  for (VersionFork& inner : incoming.forks) split.before.push_back(std::move(inner));
  put_forks(chat, std::move(split.before));
  return {};
}

}  // namespace kavro::vertex
