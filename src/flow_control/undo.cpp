/*
 * Reverses a completed write after comparing the journal's operation, the file as it stands and
 * the checkpoint saved for it. The folder's lock is taken first and the journal's second, and both
 * are held until the end. Each check returns on the first disagreement, so the file is touched
 * only after all of them pass. The journal is marked and saved last.
 */
#include "flow_control/undo.hpp"

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "flow_control/grants.hpp"
#include "flow_control/operation_executor.hpp"
#include "local/checked_write.hpp"
#include "local/text_read.hpp"
#include "records/json_text_reader.hpp"

namespace kavro::flow_control {
namespace {

std::optional<std::string> read_whole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

// Looks in the storage root's checkpoint folder first. Only when the file is not found there, and
// the root's last part is "private-r8", does it look in the checkpoint folder beside that root:
// for /data/private-r8, the one under /data. A first file that exists but cannot be read gives no
// second try.
std::optional<std::string> read_checkpoint(const std::filesystem::path& storage_root, const std::string& name) {
  auto primary = storage_root / kCheckpointFolder / name;
  std::error_code error;
  if (std::filesystem::exists(primary, error)) return read_whole(primary);
  if (storage_root.filename() == "private-r8") {
    auto parent = storage_root.has_parent_path() ? storage_root.parent_path() : storage_root;
    return read_whole(parent / kCheckpointFolder / name);
  }
  return std::nullopt;
}

}  // namespace

std::expected<agent::Operation, std::string> agent_undo_operation(AgentRuntime& runtime, std::string_view conversation,
                                                                  std::string_view operation_id) {
  // Declared before the guard so that it is destroyed after it, which keeps the mutex alive until
  // it is unlocked.
  const auto root_lock = KAVRO_TRY(agent_root_operation_lock(runtime, conversation));
  std::lock_guard folder(*root_lock);
  auto state = runtime.journal_state.lock();
  KAVRO_TRY(agent_journal_usable(state));
  const LiveGrant* grant = agent_live_grant(*state, conversation);
  if (!grant) return common::fail("Selecciona otra vez la carpeta antes de deshacer");
  agent::Operation* stored = nullptr;
  for (auto& operation : state->journal.operations) {
    if (operation.id == operation_id && operation.conversation == conversation) {
      stored = &operation;
      break;
    }
  }
  if (!stored) return common::fail("Operación inexistente");
  // The stored root must equal the folder granted now, because the path is resolved against that
  // grant below. An operation without a root is refused too.
  if (!stored->root || *stored->root != grant->root) {
    return common::fail("El checkpoint pertenece a otra carpeta");
  }
  if (stored->status != records::OperationStatus::COMPLETED || !stored->checkpoint) {
    return common::fail("Sin checkpoint reversible");
  }
  const std::string root = grant->root.string();
  const std::string& path = stored->proposal.path;
  // Not read again, but kept in a name so that it lives through the path check, the read and the
  // write.
  const auto hold = KAVRO_TRY(local::agent_pin_parent_folders(root, path));
  const auto target = KAVRO_TRY(local::agent_validate_write_path(root, path));
  const std::string current = KAVRO_TRY(local::workspace_read_text_file(root, path));
  // Any edit since the write changes the hash, and undo stops instead of discarding that edit.
  // Past this point after_hash is known to be set, which the dereferences below rely on.
  if (!stored->after_hash || common::sha256_hex(current) != *stored->after_hash) {
    return common::fail("El archivo cambió; no se sobrescribirá");
  }
  // The checkpoint is named by the operation's id, never by a text read from elsewhere.
  auto bytes = read_checkpoint(state->storage_root, stored->id + ".json");
  if (!bytes) return common::fail("Checkpoint no disponible");
  nlohmann::json checkpoint = records::read_json_text_or_discarded(*bytes);
  if (checkpoint.is_discarded() || !checkpoint.is_object()) return common::fail("Checkpoint inválido");
  const auto operation = checkpoint.find("operation");
  if (operation == checkpoint.end() || !operation->is_string() || *operation != stored->id) {
    return common::fail("Integridad del checkpoint inválida");
  }
  const auto after = checkpoint.find("after_hash");
  const bool after_is_text = after != checkpoint.end() && after->is_string();
  // Since after_hash is set by now, a checkpoint whose own "after_hash" is missing or not text
  // takes the second branch and is refused.
  if (after_is_text ? (after->get_ref<const std::string&>() != *stored->after_hash) : stored->after_hash.has_value()) {
    return common::fail("Integridad del checkpoint inválida");
  }
  const auto before = checkpoint.find("before");
  if (before != checkpoint.end() && before->is_string()) {
    const auto& previous = before->get_ref<const std::string&>();
    // A text "before" means the file existed before the write. The checkpoint supplies the
    // content, but it must match the hash kept in the journal.
    if (!stored->before_hash || common::sha256_hex(previous) != *stored->before_hash) {
      return common::fail("Checkpoint alterado");
    }
    KAVRO_TRY(local::agent_write_file_checked(root, target, previous, false, stored->after_hash));
  } else {
    // Without a text "before" the write is taken to have created the file, so the undo removes it.
    // A before_hash in the journal says there was earlier content, and then nothing is removed.
    if (stored->before_hash) return common::fail("Checkpoint inválido");
    KAVRO_TRY(local::agent_undo_created_file(root, target, *stored->after_hash));
  }
  // Reached only once the file is restored or removed, so a failure there leaves the operation
  // COMPLETED. After this change the status check above refuses a second undo.
  stored->status = records::OperationStatus::REVERTED;
  operation_set_status_with_event(*state, *stored, stored->status.text());
  agent::Operation reverted = *stored;
  KAVRO_TRY(agent_journal_save(*state));
  return reverted;
}

}  // namespace kavro::flow_control
