#include "vertex/store/store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_set>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/fd_io.hpp"
#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "records/message_status.hpp"
#include "vertex/store/schedule_status.hpp"
#include "vertex/store/store_changes.hpp"

namespace kavro::vertex {
namespace {

constexpr char kPreviousRevisionFile[] = "gateway-r6.json";
constexpr char kPrivateFolderName[] = "private-r8";

bool metadata_readable(const std::filesystem::path& path) { return common::stored_state_file_present(path); }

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

struct StoredBytes {
  std::string bytes;
  StoreFileIdentity identity;
};

// The whole file, when it is a regular file of at most `limit` bytes. Reading stops one byte
// past the limit, so a file that grows while it is read is refused too; a link, a pipe or a
// device under the store's name is never read from.
std::optional<StoredBytes> read_capped(const std::filesystem::path& path, std::uint64_t limit) {
  auto opened = common::open_stored_state_file(path);
  if (!opened) return std::nullopt;
  const common::UniqueFd& fd = *opened;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  auto bytes = common::read_capped(fd.get(), limit, static_cast<std::uint64_t>(info.st_size));
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return StoredBytes{std::move(*bytes), {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                      static_cast<std::uint64_t>(info.st_size)}};
}

// The store in `path`, with the change log beside it replayed when it extends that very file
// (root's own base); `writer` learns what the files hold. Fails on a file that cannot be read or
// accepted and on a damaged log.
std::expected<Data, std::string> read_stored_store(const std::filesystem::path& root, const std::filesystem::path& path,
                                                   std::uint64_t size_limit, HistoryWriter& writer) {
  auto base = read_capped(path, size_limit);
  if (!base) return std::unexpected(std::string("historial ilegible"));
  auto data = KAVRO_TRY(store_from_json_text(base->bytes));
  if (path != root / kStoreFileName) return data;
  const StoreLogBase read_base{base->bytes.size(), store_digest(base->bytes)};
  writer.loaded_base = read_base;
  writer.planned_base = read_base.size;
  writer.base_on_disk = base->identity;
  const auto log_path = root / kStoreLogFileName;
  if (!metadata_readable(log_path)) {
    writer.earlier_release = true;
    return data;
  }
  auto log_file = read_capped(log_path, kStoreSizeLimit);
  if (!log_file) return std::unexpected(std::string("registro de cambios ilegible"));
  const auto log = KAVRO_TRY(read_store_log(log_file->bytes));
  // A log of an earlier base: a fold that wrote this base stopped before its new log.
  if (log.base != read_base) return data;
  StoreReplay replay(data);
  for (const auto& record : log.records) KAVRO_TRY(replay.apply(record.payload));
  writer.planned_log = log.kept_bytes;
  writer.log_on_disk = log.kept_bytes;
  return data;
}

bool text_equals(const nlohmann::json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

void repair_interrupted(Data& data) {
  auto repair = [](auto& value, std::string_view from, std::string_view to) {
    if (value.is_null() || !value->is_object()) return;
    auto& object = value.mutable_value();
    auto status = object.find("status");
    if (status != object.end() && text_equals(*status, from)) *status = to;
  };
  const auto interrupted = records::enum_name(ScheduleStatus::INTERRUPTED_NO_AUTO_RETRY);
  for (auto& entry : data.schedules) repair(entry, records::enum_name(ScheduleStatus::RUNNING), interrupted);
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
  if (metadata_readable(path)) {
    auto read = read_stored_store(root, path, size_limit, *store.writer);
    if (read && read->version == kStoreVersion && read->principal == identity.principal &&
        read->project == identity.project) {
      store.data = std::move(*read);
      store.text_size_hint = store.writer->planned_base;
      if (store.data.retain && store.writer->loaded_base) {
        store.writer->planned = std::make_unique<WrittenStore>(written_store_of(store.data));
      }
    } else {
      store.history_unreadable = true;
    }
  }
  repair_interrupted(store.data);
  collect_ready_background_ids(store.authorised_schedules, store.data.schedules);
  return store;
}

std::expected<Data, std::string> read_stored_store(const std::filesystem::path& root) {
  HistoryWriter writer;
  const auto path = choose_store_file(root);
  if (!metadata_readable(path)) return std::unexpected(std::string("no hay historial"));
  return read_stored_store(root, path, kStoreSizeLimit, writer);
}

std::expected<std::optional<std::string>, std::string> stored_state_text(const std::filesystem::path& root,
                                                                         std::string_view file) {
  if (file != kStoreFileName || !metadata_readable(root / kStoreLogFileName)) return std::nullopt;
  const Data data = KAVRO_TRY(read_stored_store(root));
  return KAVRO_TRY(store_to_json_text(data));
}

std::shared_ptr<VertexState> gateway_history_load(const std::filesystem::path& root,
                                                  const ConfiguredIdentity& identity) {
  return std::make_shared<VertexState>(load_vertex_store(root, identity));
}

std::optional<std::string> history_unreadable_notice(const VertexStore& store) {
  if (store.history_unreadable) return std::string(kHistoryUnreadableNotice);
  return std::nullopt;
}

bool history_fold_due(const VertexStore& store) {
  const HistoryWriter& writer = *store.writer;
  return writer.planned && writer.planned_log > writer.planned_base;
}

std::size_t store_text_reserve(const VertexStore& store) {
  return std::max<std::size_t>(1 << 16, store.text_size_hint + store.text_size_hint / 8);
}

namespace {

std::optional<StoreFileIdentity> identity_at(int dir_fd, std::string_view name) {
  struct stat info {};
  if (::fstatat(dir_fd, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return StoreFileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                           static_cast<std::uint64_t>(info.st_size)};
}

std::optional<StoreFileIdentity> identity_of(const std::filesystem::path& folder, std::string_view name) {
  common::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::nullopt;
  return identity_at(dir.get(), name);
}

// Whether chats the files hold are gone from `data`: a chat deleted for good leaves no word of it
// in the files, so the store is then written whole (its log, holding the chat, is replaced).
bool chats_removed(const WrittenStore& written, const Data& data) {
  if (written.order.size() > data.conversations.size()) return true;
  std::unordered_set<std::string_view> present;
  for (const auto& chat : data.conversations) present.insert(chat.id);
  return std::any_of(written.order.begin(), written.order.end(), [&](const std::string& id) { return !present.contains(id); });
}

// The whole store's text, as the file holds it (without retention, no chats and no selection).
std::expected<std::string, std::string> whole_text(const VertexStore& store) {
  std::expected<std::string, std::string> text;
  if (store.data.retain) {
    text = store_to_json_text(store.data, store_text_reserve(store));
  } else {
    Data kept;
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
  return text;
}

}  // namespace

std::expected<PendingHistorySave, std::string> history_save_prepare(const VertexStore& store, const StoreChange& change,
                                                                    std::uint64_t size_limit, SaveForm form) {
  if (store.history_unreadable) return std::unexpected(std::string(kHistoryUnreadableNotice));
  std::error_code error;
  std::filesystem::create_directories(store.folder, error);
  if (error || !std::filesystem::is_directory(store.folder, error)) {
    return std::unexpected(std::string("No se pudo crear almacenamiento local"));
  }
  // A folder with content under the pending name would stop the next whole write: the save is
  // refused now, not after changes were only logged that could never be folded.
  if (std::filesystem::is_directory(store.folder / "gateway-r7.pending", error) &&
      !std::filesystem::is_empty(store.folder / "gateway-r7.pending", error)) {
    return std::unexpected(common::pending_blocked_text("No se pudo guardar historial", kStoreFileName));
  }
  HistoryWriter& writer = *store.writer;
  // The whole store is written when the files hold nothing this save can add to, when the log has
  // grown past the base (so that the bytes written stay within about twice what changed; unless
  // this save is one of a run appended) and without retention (the file then holds no chats, so
  // little).
  const bool log_outgrown = form == SaveForm::as_needed && writer.planned_log > writer.planned_base;
  bool whole = !writer.planned || !store.data.retain || log_outgrown || chats_removed(*writer.planned, store.data);
  {
    std::lock_guard writing(writer.writing);
    if (writer.broken) whole = true;
    // Something else replaced or removed the base: a log beside it would extend nothing.
    if (!whole && writer.waiting.empty() &&
        (!writer.base_on_disk || identity_of(store.folder, kStoreFileName) != writer.base_on_disk)) {
      whole = true;
    }
    writer.broken = writer.broken && !whole;
  }

  StoreWrite write;
  std::optional<KeptMessages> kept;
  if (whole) {
    writer.planned.reset();
    // A fold writes about the base and its log together: its text is set aside at once.
    store.text_size_hint = std::max<std::size_t>(store.text_size_hint, writer.planned_base + writer.planned_log);
    auto text = KAVRO_TRY(whole_text(store));
    if (text.size() > size_limit) {
      return std::unexpected(std::string("Historial lleno: exporta y elimina conversaciones antes de enviar."));
    }
    if (store.data.retain) {
      store.text_size_hint = text.size();
      writer.planned = std::make_unique<WrittenStore>(written_store_of(store.data));
    }
    write.header = store_log_header({text.size(), store_digest(text)});
    writer.planned_base = text.size();
    writer.planned_log = write.header->size();
    writer.earlier_release = false;
    write.base = std::move(text);
  } else {
    auto payload = store_delta(*writer.planned, store.data, &kept.emplace());
    if (!payload) {
      writer.planned.reset();
      return std::unexpected(std::string("Error al serializar historial"));
    }
    if (writer.planned_log == 0) {
      // The base read at load has no log yet: one is started for it.
      write.header = store_log_header(*writer.loaded_base);
      write.keep_earlier = writer.earlier_release;
      writer.earlier_release = false;
      writer.planned_log = write.header->size();
    }
    if (!payload->empty()) write.record = store_log_record(writer.serialised + 1, std::move(*payload));
    writer.planned_log += write.record.size();
  }
  const std::uint64_t number = ++writer.serialised;
  write.number = number;
  record_recent_change(writer, number, change, std::move(kept));
  {
    std::lock_guard writing(writer.writing);
    writer.waiting.push_back(std::move(write));
  }
  return PendingHistorySave{store.writer, store.folder, number, change, {}};
}

namespace {

constexpr std::string_view kEarlierBackupFolder = "migration-backups";

void tell_step(const HistoryWriter& writer, std::string_view step) {
  if (writer.step) writer.step(step);
}

// Keeps the base in place, as an earlier release wrote it, beside the backups of the move from
// earlier folders: a second name for the same file (or a copy where names cannot be shared).
std::expected<void, common::StateFileError> keep_earlier_base(int dir_fd, const StoreLogBase& base) {
  if (::mkdirat(dir_fd, std::string(kEarlierBackupFolder).c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(common::StateFileError::pending_failed);
  }
  common::UniqueFd backups(::openat(dir_fd, std::string(kEarlierBackupFolder).c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!backups) return std::unexpected(common::StateFileError::pending_failed);
  const std::string name = fmt::format("{}-earlier-{:016x}.json", kStoreFileName, base.digest);
  if (::linkat(dir_fd, std::string(kStoreFileName).c_str(), backups.get(), name.c_str(), 0) == 0 || errno == EEXIST) {
    return {};
  }
  auto opened = common::open_stored_state_file(dir_fd, std::string(kStoreFileName));
  if (!opened) return std::unexpected(common::StateFileError::pending_failed);
  auto bytes = common::read_capped(opened->get(), kStoreSizeLimit);
  if (!bytes) return std::unexpected(common::StateFileError::pending_failed);
  return common::write_state_file_atomically(backups.get(), name, *bytes);
}

// A new log holding only `header`, put in place of any earlier one.
std::expected<void, common::StateFileError> start_log(int dir_fd, std::string_view header) {
  const std::string pending(kStoreLogPendingName);
  if (::unlinkat(dir_fd, pending.c_str(), 0) != 0 && errno != ENOENT) {
    return std::unexpected(common::StateFileError::pending_blocked);
  }
  return common::write_state_file_through(dir_fd, pending, kStoreLogFileName, header);
}

// Appends `record` to the log of `log_bytes` bytes and syncs it; a tail that a failed append left
// is cut off first.
std::expected<void, common::StateFileError> append_record(const HistoryWriter& writer, int dir_fd,
                                                          std::uint64_t log_bytes, std::string_view record) {
  common::UniqueFd log(::openat(dir_fd, std::string(kStoreLogFileName).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!log) return std::unexpected(common::StateFileError::pending_failed);
  struct stat info {};
  if (::fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) < log_bytes) {
    return std::unexpected(common::StateFileError::pending_failed);
  }
  if (static_cast<std::uint64_t>(info.st_size) > log_bytes && ::ftruncate(log.get(), static_cast<off_t>(log_bytes)) != 0) {
    return std::unexpected(common::StateFileError::sync_failed);
  }
  const std::size_t half = record.size() / 2;
  bool done = common::write_all(log.get(), record.substr(0, half));
  if (done) {
    tell_step(writer, "append-half");
    done = common::write_all(log.get(), record.substr(half));
  }
  if (done) {
    tell_step(writer, "appended");
    done = ::fdatasync(log.get()) == 0;
  }
  if (!done) {
    (void)::ftruncate(log.get(), static_cast<off_t>(log_bytes));
    return std::unexpected(common::StateFileError::sync_failed);
  }
  return {};
}

// Writes one save; the caller holds `writing`. A base written stands even when its new log
// cannot be started (the old log then extends nothing): the next save writes the whole store.
std::expected<void, common::StateFileError> write_one(HistoryWriter& writer, int dir_fd, const StoreWrite& write) {
  if (write.base) {
    tell_step(writer, "base");
    auto written = common::write_state_file_atomically(dir_fd, kStoreFileName, *write.base);
    if (!written && written.error() != common::StateFileError::folder_sync_failed) return written;
    // On a failed folder sync the new text is in place under the store's name: memory and file
    // hold the same store, so the change stands.
    writer.base_on_disk = identity_at(dir_fd, kStoreFileName);
    writer.log_on_disk = 0;
  }
  if (write.header) {
    if (write.keep_earlier && writer.loaded_base) KAVRO_TRY(keep_earlier_base(dir_fd, *writer.loaded_base));
    tell_step(writer, "log");
    auto started = start_log(dir_fd, *write.header);
    if (!started && write.base) {
      writer.broken = true;
      return {};
    }
    if (!started && started.error() != common::StateFileError::folder_sync_failed) return started;
    writer.log_on_disk = write.header->size();
  }
  if (!write.record.empty()) {
    if (writer.log_on_disk == 0) return std::unexpected(common::StateFileError::pending_failed);
    tell_step(writer, "append");
    KAVRO_TRY(append_record(writer, dir_fd, writer.log_on_disk, write.record));
    writer.log_on_disk += write.record.size();
  }
  return {};
}

// What stands under the whole write's pending name and can hold nothing of value (a file, a link,
// an empty folder) goes, as a whole write clears it, so that no leftover waits for the next one; a
// folder with content stays (the save was refused for it). The caller holds `writing`.
void clear_idle_pending(int dir_fd) {
  constexpr const char* kPending = "gateway-r7.pending";
  struct stat info {};
  if (::fstatat(dir_fd, kPending, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  (void)::unlinkat(dir_fd, kPending, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0);
}

// Writes every save waiting up to this one, in order, unless a later one was written already; true
// when this save was written now.
std::expected<bool, common::StateFileError> write_in_order(const PendingHistorySave& save) {
  HistoryWriter& writer = *save.writer;
  std::lock_guard writing(writer.writing);
  if (writer.written >= save.number) return false;
  const auto last = std::find_if(writer.waiting.begin(), writer.waiting.end(),
                                 [&](const StoreWrite& write) { return write.number == save.number; });
  // Dropped when a write before it failed: it was not written.
  if (last == writer.waiting.end()) return std::unexpected(common::StateFileError::sync_failed);
  common::UniqueFd dir(::open(save.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return std::unexpected(common::StateFileError::folder_unavailable);
  clear_idle_pending(dir.get());
  // A whole store holds every save before it: those are not written on their own.
  auto from = last;
  while (from != writer.waiting.begin() && !from->base) --from;
  if (!from->base) from = writer.waiting.begin();
  for (auto at = from; at <= last; ++at) {
    auto written = write_one(writer, dir.get(), *at);
    if (written) writer.written = at->number;
    // After a failure, or a base whose log could not be started, the saves after it cannot be
    // written as they are: they are dropped (their writes fail) and the next save writes the whole.
    if (!written || (writer.broken && at != last)) {
      writer.waiting.clear();
      writer.broken = true;
      if (!written) return std::unexpected(written.error());
      return std::unexpected(common::StateFileError::pending_failed);
    }
  }
  writer.waiting.erase(writer.waiting.begin(), last + 1);
  return true;
}

}  // namespace

std::expected<void, std::string> history_save_write(const PendingHistorySave& save) {
  auto written = write_in_order(save);
  if (written) {
    if (*written && save.writer->saved) save.writer->saved(save.number, save.answered);
    return {};
  }
  constexpr std::string_view kSaveFailed = "No se pudo guardar historial";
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
                                                     std::uint64_t size_limit, SaveForm form) {
  auto save = KAVRO_TRY(history_save_prepare(store, change, size_limit, form));
  return history_save_write(save);
}

void append_activity(Data& data, JsonValue record) {
  const bool full = data.activity.size() >= kActivityLimit;
  data.activity.push_back(std::move(record));
  if (full) data.activity.erase(data.activity.begin());
}

}  // namespace kavro::vertex
