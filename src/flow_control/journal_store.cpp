// Loading agent-r7.json at start and saving it whole through agent-r7.pending.
#include "flow_control/agent_runtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "common/try.hpp"

namespace kavro::flow_control {
namespace {

// The answers of agent_journal_save: the folder cannot be made or used, the pending file failed,
// or any other write error.
constexpr std::string_view kStorageUnavailable = "Almacenamiento no disponible";
constexpr std::string_view kPendingFailed = "No se pudo guardar registro";
constexpr std::string_view kNotConfirmed = "Registro no confirmado";

bool file_exists(const std::filesystem::path& path) { return common::stored_state_file_present(path); }

// The whole file, or none when it is not a regular file, cannot be read or is too large to be a
// journal.
std::optional<std::string> read_stored_journal(const std::filesystem::path& path) {
  auto opened = common::open_stored_state_file(path);
  if (!opened) return std::nullopt;
  // Borrowed: `opened` keeps the descriptor and must outlive the reads, so nothing is closed here.
  const int fd = opened->get();
  struct stat info {};
  std::optional<std::string> text;
  // The size is taken from the open descriptor, not the path, so it belongs to the file being
  // read, and it is checked before memory is reserved for it.
  if (::fstat(fd, &info) == 0 && agent::journal_stored_size_readable(static_cast<std::uint64_t>(info.st_size))) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    bool failed = false;
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = true;
        break;
      }
      if (got == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
      // The file may have grown since fstat.
      if (!agent::journal_stored_size_readable(bytes.size())) {
        failed = true;
        break;
      }
    }
    // A read that failed midway gives none, never a shortened text.
    if (!failed) text = std::move(bytes);
  }
  return text;
}

// The journal in the storage folder wins. Otherwise a folder named private-r8 may use its
// parent's: `/data/private-r8` falls back to the journal in `/data`. Saves go to the storage
// folder, so after the first one the parent's is no longer chosen. With neither present the
// primary path is returned, and the caller tests it again.
std::filesystem::path journal_source(const std::filesystem::path& storage_root) {
  auto primary = storage_root / kJournalFileName;
  if (file_exists(primary)) return primary;
  auto parent = storage_root.has_relative_path() ? storage_root.parent_path() : storage_root;
  // A bare relative `private-r8` has an empty parent path; the search then stays in the storage
  // folder itself.
  if (parent.empty()) parent = storage_root;
  auto earlier = parent / kJournalFileName;
  if (storage_root.filename() == "private-r8" && file_exists(earlier)) return earlier;
  return primary;
}

}  // namespace

std::shared_ptr<AgentRuntime> agent_journal_restore(const std::filesystem::path& storage_root,
                                                    std::shared_ptr<const common::WallClock> clock) {
  auto runtime = std::make_shared<AgentRuntime>();
  auto state = runtime->journal_state.lock();
  state->storage_root = storage_root;
  state->clock = clock ? std::move(clock) : std::make_shared<common::SystemWallClock>();

  auto source = journal_source(storage_root);
  // No file means a first start: the journal is empty and can be saved.
  if (!file_exists(source)) return runtime;
  auto text = read_stored_journal(source);
  std::expected<agent::Journal, std::string> journal =
      text ? agent::journal_read_json(*text) : std::unexpected(std::string(kJournalIllegible));
  if (!journal) {
    // An unreadable file and one that does not parse end alike. The flag makes agent_journal_save
    // refuse, so the file on disk is not overwritten by an empty journal.
    state->journal_illegible = true;
    return runtime;
  }
  state->journal = std::move(*journal);
  state->text_size_hint = text->size();
  // Changes the journal in memory only; the file keeps its old content until the next save.
  agent::journal_after_restart(state->journal);
  return runtime;
}

// Works on the state it is given and takes no lock, so the caller must hold the journal lock
// throughout.
std::expected<void, std::string> agent_journal_save(AgentJournalState& state) {
  if (state.journal_illegible) return std::unexpected(std::string(kJournalIllegible));
  std::error_code error;
  std::filesystem::create_directories(state.storage_root, error);
  if (error || !std::filesystem::is_directory(state.storage_root, error)) {
    return std::unexpected(std::string(kStorageUnavailable));
  }
  // The size estimate is the last text plus an eighth, at least 65,536: a hint of 800,000 gives
  // 900,000, a hint of 0 gives 65,536.
  const std::string text = KAVRO_TRY(agent::journal_save_text(
      state.journal, std::max<std::size_t>(std::size_t{1} << 16, state.text_size_hint + state.text_size_hint / 8)));
  state.text_size_hint = text.size();
  auto written = common::write_state_file_atomically(state.storage_root, kJournalFileName, text);
  if (written) return {};
  switch (written.error()) {
    case common::StateFileError::folder_unavailable: return std::unexpected(std::string(kStorageUnavailable));
    case common::StateFileError::pending_failed: return std::unexpected(std::string(kPendingFailed));
    case common::StateFileError::pending_blocked:
      return std::unexpected(common::pending_blocked_text(kPendingFailed, kJournalFileName));
    default: return std::unexpected(std::string(kNotConfirmed));
  }
}

}  // namespace kavro::flow_control
