/*
 * Switches a chat to another version of one of its turns, saves the store and answers with the
 * changes since the caller's last known save. The store's lock is held from the first check to the
 * answer, file write included, so no other command sees a switch that may yet be undone.
 */
#include "vertex/connection/version_command.hpp"

#include "common/fail.hpp"
#include "common/try.hpp"
#include "vertex/store/chat_versions.hpp"
#include "vertex/connection/history_report.hpp"
#include "vertex/store/store_backup.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {

std::expected<StoreChanges, std::string> vertex_version(VertexState& state, const VersionRequest& request,
                                                        std::string_view caller) {
  auto lock = state.lock();
  if (lock.poisoned()) return common::fail(kStateBusyText);
  VertexStore& store = *lock;
  if (auto notice = history_unreadable_notice(store)) return std::unexpected(std::move(*notice));
  const std::string id(request.id);
  Conversation* chat = find_conversation(store.data, id);
  if (chat == nullptr) return common::fail(kConversationMissingText);
  if (store.running.contains(id)) return common::fail(kChatAnswering);
  // The copy must be taken before choose_version alters the chat, as restore depends on it.
  StoreBackup kept(store.data, {id});
  KAVRO_TRY(choose_version(*chat, request.at, request.version));
  const StoreChange change = StoreChange::chat(id);
  auto saved = history_save_prepare(store, change);
  if (saved) {
    saved->answered = std::string(caller);
    // A failed write is folded into the result of the preparation, so both failures share the one
    // rollback below.
    if (auto written = history_save_write(*saved); !written) saved = std::unexpected(std::move(written.error()));
  }
  if (!saved) {
    std::move(kept).restore(store.data);
    return std::unexpected(std::move(saved.error()));
  }
  return store_changes_since(store, request.since, request.scope);
}

}  // namespace kavro::vertex
