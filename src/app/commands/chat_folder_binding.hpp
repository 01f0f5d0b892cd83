#pragma once
// Binding the folder the user has just authorised to a chat, the last step of `agent_scope`.
// The folder of a chat is fixed once the chat has started: before its first message any
// authorised folder binds (each binding replaces the last); after it only the same folder does.
#include "agent/mode.hpp"
#include "flow_control/agent_snapshot.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavro::app {

// What the binding reads of one conversation.
struct ChatFacts {
  std::size_t message_count = 0;
  const nlohmann::json* metadata = nullptr;  // the chat's `chat_metadata` entry, if any
};

// The conversation store, locked for the whole binding (held while this object lives).
class LockedConversationStore {
 public:
  virtual ~LockedConversationStore() = default;
  virtual bool history_unreadable() const = 0;
  virtual bool turn_running(std::string_view chat) const = 0;
  virtual std::optional<ChatFacts> conversation(std::string_view chat) const = 0;
};

// The agent runtime's steps; each takes the journal lock for itself and answers
// "Estado ocupado" when it is poisoned.
struct ChatBindingJournal {
  // The root folder of the chat's newest operation that has one.
  std::function<std::expected<std::optional<std::string>, std::string>(std::string_view chat)> newest_operation_root;
  // The chat's mode: its preference, else the journal's default mode.
  std::function<std::expected<agent::Mode, std::string>(std::string_view chat)> chat_mode;
  // Records the mode with a live grant on the folder, revokes the chat's pending operations,
  // records the permission event and saves the journal.
  std::function<std::expected<void, std::string>(std::string_view chat, const std::string& folder, agent::Mode mode)>
      grant;
  // The chat's agent snapshot, as `agent_snapshot` answers it.
  std::function<std::expected<flow_control::AgentSnapshot, std::string>(std::string_view chat)> snapshot;
};

inline constexpr std::string_view kStartedChatFolderText =
    "La carpeta de un chat iniciado no puede cambiar. Inicia un chat nuevo; sólo puedes volver a autorizar la misma "
    "carpeta";

// Binds `folder` (the canonical root of the user's choice) to `chat`. `lock_store` locks the
// conversation store ("Estado ocupado" when it is poisoned); `root_matches` compares a recorded
// folder, canonicalised again, with the new one.
std::expected<flow_control::AgentSnapshot, std::string> chat_workspace_bind(
    const std::function<std::expected<std::unique_ptr<LockedConversationStore>, std::string>()>& lock_store,
    std::string_view chat, std::string folder, const ChatBindingJournal& journal,
    const std::function<bool(std::optional<std::string> recorded, std::string_view folder)>& root_matches);

}  // namespace kavro::app
