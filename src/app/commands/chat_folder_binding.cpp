/*
 * Grants a folder to a chat under the conversation store's lock. It refuses an unreadable history,
 * a running turn or an unknown chat, then holds a started chat to the folder it already had. Only
 * after these checks does the journal receive the grant, and the answer is a snapshot taken
 * afterwards.
 */
#include "app/commands/chat_folder_binding.hpp"

#include <nlohmann/json.hpp>

#include "common/try.hpp"

namespace kavro::app {

std::expected<flow_control::AgentSnapshot, std::string> chat_workspace_bind(
    const std::function<std::expected<std::unique_ptr<LockedConversationStore>, std::string>()>& lock_store,
    std::string_view chat, std::string folder, const ChatBindingJournal& journal,
    const std::function<bool(std::optional<std::string> recorded, std::string_view folder)>& root_matches) {
  // The store stays locked until the end, so no turn of the chat can start before the grant.
  auto store = KAVRO_TRY(lock_store());
  if (store->history_unreadable()) {
    return std::unexpected(std::string("Historial ilegible: se preservó el archivo original; envío deshabilitado."));
  }
  if (store->turn_running(chat)) {
    return std::unexpected(std::string("Espera a que termine el envío antes de autorizar la carpeta"));
  }
  const auto facts = store->conversation(chat);
  if (!facts) return std::unexpected(std::string("Conversación inexistente"));

  // The message count is only the default: a boolean workspace_started overrides it, so a chat
  // with 3 messages and the flag false may still take any folder.
  bool started = facts->message_count > 0;
  std::optional<std::string> recorded;
  if (facts->metadata != nullptr && facts->metadata->is_object()) {
    const auto& metadata = *facts->metadata;
    if (auto flag = metadata.find("workspace_started"); flag != metadata.end() && flag->is_boolean()) {
      started = flag->get<bool>();
    }
    if (auto root = metadata.find("workspace_root"); root != metadata.end() && root->is_string()) {
      recorded = root->get<std::string>();
    }
  }

  if (started) {
    auto newest = KAVRO_TRY(journal.newest_operation_root(chat));
    // The newest operation's folder stands in only when the metadata records none. If neither
    // exists, a started chat is refused.
    if (!recorded) recorded = newest;
    if (!recorded || !root_matches(recorded, folder)) return std::unexpected(std::string(kStartedChatFolderText));
  }

  auto mode = KAVRO_TRY(journal.chat_mode(chat));
  KAVRO_TRY(journal.grant(chat, folder, mode));
  return journal.snapshot(chat);
}

}  // namespace kavro::app
