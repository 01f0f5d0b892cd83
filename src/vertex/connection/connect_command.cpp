/*
 * Records the user's consent once a token request has succeeded. The token outcome is judged
 * first, without the lock; consent and its activity record are then changed together under the
 * store's lock and saved, or put back together.
 */
#include "vertex/connection/connect_command.hpp"

#include <nlohmann/json.hpp>

#include "vertex/store/store_backup.hpp"
#include "vertex/store/store_file.hpp"

namespace kavro::vertex {

std::string connect_failure_text(const AdcFailure& failure, const ConfiguredIdentity& identity) {
  if (!failure.other_account) return failure.text;
  return failure.text + std::string(kSignedInAs) + *failure.other_account + std::string(kBuildUses) + identity.principal + ".";
}

std::expected<void, std::string> vertex_connect(VertexState& state, const ConfiguredIdentity& identity,
                                                const common::WallClock& clock,
                                                const std::optional<std::expected<std::string, std::string>>& token) {
  // The outer optional tells whether the task ran at all, the inner expected whether it got a
  // token; the token's own text is not used here.
  if (!token) return std::unexpected(std::string("Error ADC"));
  if (!*token) return std::unexpected(token->error());

  auto lock = state.lock();
  if (lock.poisoned()) return std::unexpected(std::string(kStateBusyText));
  if (lock->history_unreadable) return std::unexpected(std::string(kHistoryUnreadableNotice));
  // Taken before the first change, with no chat named because only consent and the activity log
  // change.
  StoreBackup kept(lock->data, {});
  lock->data.consent = true;
  append_activity(lock->data, nlohmann::json{{"event", "connection_consent"},
                                             {"location", "global"},
                                             {"principal", identity.principal},
                                             {"project", identity.project},
                                             {"time", clock.unix_time_ms()}});
  StoreChange change = StoreChange::only_settings();
  change.activity = true;
  // Without the restore, memory would show a consent that the disk does not hold.
  if (auto saved = vertex_history_save(*lock, change); !saved) {
    std::move(kept).restore(lock->data);
    return std::unexpected(saved.error());
  }
  return {};
}

}  // namespace kavro::vertex
