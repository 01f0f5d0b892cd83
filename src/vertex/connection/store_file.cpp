/*
 * Loads the conversation store from disk at start-up and saves it whole after a change. Loading
 * picks one candidate path, reads it within a size limit, accepts it only when version and
 * identity match, then marks work left running as interrupted. Saving has two steps:
 * history_save_prepare serialises and numbers the text under the store's lock, and
 * history_save_write puts it on disk under the writer's own mutex, so the numbers decide which
 * text stays when writes overlap. The history_unreadable mark joins both halves: once loading sets
 * it, preparing a save is refused, so the rejected file is not replaced.
 */
#include "vertex/connection/store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fd_io.hpp"
#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "records/message_status.hpp"
#include "vertex/connection/schedule_status.hpp"
#include "vertex/connection/store_changes.hpp"

namespace kavro::vertex {
namespace {

constexpr char kPreviousRevisionFile[] = "gateway-r6.json";
constexpr char kPrivateFolderName[] = "private-r8";

bool metadata_readable(const std::filesystem::path& path) { return common::stored_state_file_present(path); }

// The last fallback is returned without being tested, so the path may name no file at all; the
// caller tests it again before reading.
std::filesystem::path choose_store_file(const std::filesystem::path& root) {
  const auto current = root / kStoreFileName;
  if (metadata_readable(current)) return current;
  if (root.filename() == kPrivateFolderName) {
    const auto parent = root.has_parent_path() && root.parent_path() != root ? root.parent_path() : root;
    const auto previous_place = parent / kStoreFileName;
    if (metadata_readable(previous_place)) return previous_place;
  }
  return root / kPreviousRevisionFile;
}

// The whole file, when it is a regular file of at most `limit` bytes. Reading stops one byte
// past the limit, so a file that grows while it is read is refused too; a link, a pipe or a
// device under the store's name is never read from.
std::optional<std::string> read_capped(const std::filesystem::path& path, std::uint64_t limit) {
  auto opened = common::open_stored_state_file(path);
  if (!opened) return std::nullopt;
  const common::UniqueFd& fd = *opened;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  // The size is compared before any byte is read, so an oversized file costs no memory. It is
  // checked again on the bytes read, because the file may have grown since.
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  auto bytes = common::read_capped(fd.get(), limit, static_cast<std::uint64_t>(info.st_size));
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return bytes;
}

bool text_equals(const nlohmann::json& value, std::string_view text) {
  // The type is tested first because get_ref throws on a value that is not a string.
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Nothing can still be running when a store has just been loaded, so schedules marked as running
// and messages marked as sending were cut off by the last stop. Both are changed in memory only;
// the file shows it after the next save.
void repair_interrupted(Data& data) {
  auto repair = [](auto& value, std::string_view from, std::string_view to) {
    if (value.is_null() || !value->is_object()) return;
    auto& object = value.mutable_value();
    auto status = object.find("status");
    if (status != object.end() && text_equals(*status, from)) *status = to;
  };
  const auto interrupted = records::enum_name(ScheduleStatus::INTERRUPTED_NO_AUTO_RETRY);
  for (auto& entry : data.schedules) repair(entry, records::enum_name(ScheduleStatus::RUNNING), interrupted);
  // A cheap first test that spares parsing every message of a long history. A hit proves little,
  // since the same characters may stand in a nested object, so the message is then parsed and its
  // top-level status compared.
  const std::string sending_member = fmt::format(R"("status":"{}")", records::message_status::kSending);
  for (auto& conversation : data.conversations) {
    for (std::size_t i = 0; i < conversation.messages.size(); ++i) {
      const records::JsonTextValue& message = conversation.messages[i];
      // A message whose stored text holds no such member anywhere is not looked into.
      if (const auto text = message.text(); text && text->find(sending_member) == std::string_view::npos) continue;
      const nlohmann::json& value = *message;
      if (!value.is_object()) continue;
      const auto status = value.find("status");
      if (status != value.end() && text_equals(*status, records::message_status::kSending)) {
        conversation.messages.set_status_only(i, records::message_status::kInterruptedNoAutoRetry);
      }
    }
  }
}

}  // namespace

void collect_ready_background_ids(std::set<std::string>& ids, const std::vector<JsonValue>& schedules) {
  for (const auto& entry : schedules) {
    const nlohmann::json& value = *entry;
    if (!value.is_object()) continue;
    const auto background = value.find("background");
    const auto status = value.find("status");
    const auto id = value.find("id");
    // The type tests come before the reads, as get throws on a mismatch. A "background" of 1 or
    // "true" is not a boolean, so that entry is passed over.
    if (background != value.end() && background->is_boolean() && background->get<bool>() && status != value.end() &&
        text_equals(*status, records::enum_name(ScheduleStatus::READY)) && id != value.end() && id->is_string()) {
      ids.insert(id->get<std::string>());
    }
  }
}

VertexStore load_vertex_store(const std::filesystem::path& root, const ConfiguredIdentity& identity,
                              std::uint64_t size_limit) {
  VertexStore store;
  store.folder = root;
  store.data = default_data(identity);
  const auto path = choose_store_file(root);
  // No file at all is a normal first start: the defaults stay and saves are allowed. A file that
  // is there but not accepted also leaves the defaults, yet sets the mark that blocks saving.
  if (metadata_readable(path)) {
    std::optional<Data> accepted;
    if (const auto bytes = read_capped(path, size_limit)) {
      store.text_size_hint = bytes->size();
      if (auto read = store_from_json_text(*bytes);
          read && read->version == kStoreVersion && read->principal == identity.principal &&
          read->project == identity.project) {
        accepted = std::move(*read);
      }
    }
    if (accepted) {
      store.data = std::move(*accepted);
    } else {
      store.history_unreadable = true;
    }
  }
  repair_interrupted(store.data);
  // Only entries still waiting are authorised at start-up; one just repaired from running carries
  // the interrupted status and stays out.
  collect_ready_background_ids(store.authorised_schedules, store.data.schedules);
  return store;
}

std::shared_ptr<VertexState> gateway_history_load(const std::filesystem::path& root,
                                                  const ConfiguredIdentity& identity) {
  return std::make_shared<VertexState>(load_vertex_store(root, identity));
}

std::optional<std::string> history_unreadable_notice(const VertexStore& store) {
  if (store.history_unreadable) return std::string(kHistoryUnreadableNotice);
  return std::nullopt;
}

std::size_t store_text_reserve(const VertexStore& store) {
  // An eighth is added for growth, with a floor of 65,536 bytes: a hint of 8,000,000 reserves
  // 9,000,000, while 40,000 gives 45,000 and is raised to the floor.
  return std::max<std::size_t>(1 << 16, store.text_size_hint + store.text_size_hint / 8);
}

std::expected<PendingHistorySave, std::string> history_save_prepare(const VertexStore& store, const StoreChange& change,
                                                                    std::uint64_t size_limit) {
  if (store.history_unreadable) return std::unexpected(std::string(kHistoryUnreadableNotice));
  std::error_code error;
  std::filesystem::create_directories(store.folder, error);
  if (error || !std::filesystem::is_directory(store.folder, error)) {
    return std::unexpected(std::string("No se pudo crear almacenamiento local"));
  }

  std::expected<std::string, std::string> text;
  if (store.data.retain) {
    text = store_to_json_text(store.data, store_text_reserve(store));
  } else {
    // Without retention the file keeps everything but the conversations and the selection.
    Data kept;
    // The fields are copied one by one, so a new field of Data must be added here too, or it is
    // lost from the file whenever retention is off.
    kept.schedules = store.data.schedules;
    kept.chat_metadata = store.data.chat_metadata;
    kept.version = store.data.version;
    kept.consent = store.data.consent;
    kept.principal = store.data.principal;
    kept.project = store.data.project;
    kept.retain = false;
    kept.activity = store.data.activity;
    text = store_to_json_text(kept);
  }
  if (!text) return std::unexpected(std::string("Error al serializar historial"));
  // A text of exactly the limit passes, as it does in read_capped, so with equal limits a saved
  // store is never too large to load.
  if (text->size() > size_limit) {
    return std::unexpected(std::string("Historial lleno: exporta y elimina conversaciones antes de enviar."));
  }
  // The shorter text written without retention is not measured, since it would make the hint too
  // small for a full save later.
  if (store.data.retain) store.text_size_hint = text->size();
  // The number is taken only once every refusal is behind, so a save refused here leaves no gap
  // and records no change.
  const std::uint64_t number = ++store.writer->serialised;
  record_recent_change(*store.writer, number, change);
  return PendingHistorySave{store.writer, store.folder, std::move(*text), number, change, {}};
}

namespace {

// Writes the text unless a newer one is written already; true when this text was written now.
std::expected<bool, common::StateFileError> write_in_order(const PendingHistorySave& save) {
  std::lock_guard writing(save.writer->writing);
  // If save 5 reaches the disk before save 4, save 4 finds written at 5 and returns false without
  // touching the file. Numbers start at 1 and written at 0, so the first save goes through.
  if (save.writer->written >= save.number) return false;
  auto written = common::write_state_file_atomically(save.folder, kStoreFileName, save.text);
  if (!written && written.error() != common::StateFileError::folder_sync_failed) return std::unexpected(written.error());
  // On a failed folder sync the new text is in place under the store's name: memory and file hold
  // the same store, so the change stands.
  save.writer->written = save.number;
  return true;
}

}  // namespace

std::expected<void, std::string> history_save_write(const PendingHistorySave& save) {
  auto written = write_in_order(save);
  if (written) {
    // Called after write_in_order has released the mutex, and skipped for a text that a newer one
    // overtook, so listeners hear only of texts that reached the file.
    if (*written && save.writer->saved) save.writer->saved(save.number, save.answered);
    return {};
  }
  constexpr std::string_view kSaveFailed = "No se pudo guardar historial";
  // A failed folder sync does not arrive here, because write_in_order counts it as written.
  switch (written.error()) {
    case common::StateFileError::folder_unavailable:
      return std::unexpected(std::string("No se pudo crear almacenamiento local"));
    case common::StateFileError::rename_failed: return std::unexpected(std::string("No se pudo confirmar historial"));
    case common::StateFileError::pending_blocked:
      return std::unexpected(common::pending_blocked_text(kSaveFailed, kStoreFileName));
    default: return std::unexpected(std::string(kSaveFailed));
  }
}

std::expected<void, std::string> vertex_history_save(const VertexStore& store, const StoreChange& change,
                                                     std::uint64_t size_limit) {
  auto save = KAVRO_TRY(history_save_prepare(store, change, size_limit));
  return history_save_write(save);
}

void append_activity(Data& data, JsonValue record) {
  // Fullness is measured before the append: with 999 records the log grows to 1,000, and with
  // 1,000 it briefly holds 1,001 before the oldest goes.
  const bool full = data.activity.size() >= kActivityLimit;
  data.activity.push_back(std::move(record));
  if (full) data.activity.erase(data.activity.begin());
}

}  // namespace kavro::vertex
