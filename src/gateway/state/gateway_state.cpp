/*
 * Loads the gateway's state from its folder and writes it back as a single JSON file. An unusable
 * stored file does not make loading fail: the state starts empty with stored_file_invalid set, and
 * gateway_state_save refuses to write while that flag stands, so the file on disk is preserved. A
 * save checks the flag, creates the folder, builds the complete text in memory and checks its size
 * before the file is replaced. Conversations held in memory may be missing from the file, since
 * the workspace's policy decides which are written.
 */
#include "gateway/state/gateway_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/fd_io.hpp"
#include "common/state_file.hpp"
#include "common/stored_state_file.hpp"
#include "common/try.hpp"
#include "common/unique_fd.hpp"
#include "records/json_value.hpp"
#include "records/json_writer.hpp"
#include "records/record.hpp"

namespace kavro::gateway {
namespace {

// `absent` is the normal first start and leaves the state writable; `unacceptable` covers a file
// that cannot be opened, read, sized or parsed, and blocks saving.
enum class StoredFile { absent, accepted, unacceptable };

struct StoredRecord {
  StoredFile outcome = StoredFile::absent;
  Persisted persisted;
};

StoredRecord read_stored_record(const std::filesystem::path& folder) {
  auto fd = common::open_stored_state_file(folder / kStateFileName);
  if (!fd) {
    return {fd.error() == common::StoredStateFile::absent ? StoredFile::absent : StoredFile::unacceptable, {}};
  }
  // Asks the open descriptor rather than the path, so the size belongs to the very file that is
  // read.
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return {StoredFile::unacceptable, {}};
  if (static_cast<std::uint64_t>(info.st_size) > kStateFileLimit) return {StoredFile::unacceptable, {}};
  const auto read = common::read_capped(fd->get(), kStateFileLimit, static_cast<std::uint64_t>(info.st_size));
  // The size is tested again because the file may have grown since fstat.
  if (!read || read->size() > kStateFileLimit) return {StoredFile::unacceptable, {}};
  const std::string& bytes = *read;
  // The reader takes white space after the value and refuses anything else.
  auto record = persisted_read_json(bytes);
  if (!record) return {StoredFile::unacceptable, {}};
  return {StoredFile::accepted, std::move(*record)};
}

// Creates `folder` and its missing parents as private folders (mode 0700).
bool create_private_folders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  const auto parent = folder.parent_path();
  // Climbs until an existing folder is found. The root is its own parent and a single relative
  // name has an empty one; both tests end the recursion.
  if (!parent.empty() && parent != folder && !create_private_folders(parent)) return false;
  // EEXIST may mean that another process made the folder first, or that a plain file has the name;
  // the final test tells them apart. Folders that already exist keep their mode.
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return std::filesystem::is_directory(folder, error);
  return false;
}

// Whether the history entry `key` is written: its workspace (the text before the first colon)
// has a policy that retains conversations.
bool history_entry_retained(const Persisted& persisted, std::string_view key) {
  // For the key "w1:s1:x" the policy of "w1" decides. A key without a colon, or of a workspace
  // without a policy, is not written.
  const auto colon = key.find(':');
  if (colon == std::string_view::npos) return false;
  const auto policy = persisted.policies.find(std::string(key.substr(0, colon)));
  return policy != persisted.policies.end() && policy->second.retain;
}

// Appends the text of the record's JSON value, written straight from the record.
template <class R>
bool append_record(const R& record, std::string& out, int levels) {
  // `levels` matches the containers already open around the text: 2 for a record in a top-level
  // list or map, 3 for the strings of a message.
  return records::write_json_sorted(record, out, records::Nesting{levels}).has_value();
}

// Appends a member name or map key as a JSON string.
bool append_text(std::string_view text, std::string& out, int levels) {
  return records::JsonWriter(out, levels).string(text);
}

void append_key(std::string_view key, std::string& out, bool first) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(key);  // the record's own key names: plain ASCII
  out.append("\":");
}

// The bulk of a full state: its conversations' messages, written straight from their texts
// (members in byte order, as their JSON value has them).
bool append_message(const ChatMessage& message, std::string& out) {
  records::JsonWriter writer(out, 3);
  writer.raw("{\"content\":");
  if (!writer.string(message.content)) return false;
  writer.raw(",\"role\":");
  if (!writer.string(message.role)) return false;
  writer.raw('}');
  return true;
}

// A failing record leaves partial text in `out`, so the caller has to drop the whole text.
template <class R>
bool append_list(const std::vector<R>& records, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0) out.push_back(',');
    if (!append_record(records[i], out, 2)) return false;
  }
  out.push_back(']');
  return true;
}

// The state file's text: the JSON value of the record with its members in byte order at every
// depth, and only the conversations that their workspace's policy retains. Written member by
// member, each record straight in its JSON value's member order, so that no value is built.
std::expected<std::string, GatewayFailure> state_file_text(const Persisted& persisted) {
  std::string out;
  // Only a guess for the reservation: a wrong estimate costs a reallocation or some memory and
  // never changes the text.
  std::size_t estimate = 256;
  for (const auto& [key, messages] : persisted.history) {
    for (const auto& message : messages) estimate += message.content.size() + 40;
  }
  for (const auto& note : persisted.notes) estimate += note.text.size() + 120;
  estimate += persisted.traces.size() * 480 + persisted.evaluations.size() * 140;
  out.reserve(std::min<std::size_t>(estimate, kStateFileLimit + 1));

  const auto failed = std::unexpected(GatewayError::STATE_SERIALIZE_ERROR);
  out.push_back('{');
  // The members are put in byte order by hand, from here to "traces"; a new one must be inserted
  // at its sorted place, not appended.
  append_key("acceptance_attempts", out, true);
  out.push_back('{');
  bool first = true;
  for (const auto& [provider, count] : persisted.acceptance_attempts) {
    if (!first) out.push_back(',');
    first = false;
    if (!append_text(provider, out, 2)) return failed;
    out.push_back(':');
    out.append(std::to_string(count));
  }
  out.push_back('}');
  append_key("evaluations", out, false);
  if (!append_list(persisted.evaluations, out)) return failed;
  append_key("history", out, false);
  out.push_back('{');
  first = true;
  for (const auto& [key, messages] : persisted.history) {
    // Skipped before the comma is written; otherwise an entry left out would leave a stray comma
    // and invalid JSON.
    if (!history_entry_retained(persisted, key)) continue;
    if (!first) out.push_back(',');
    first = false;
    if (!append_text(key, out, 2)) return failed;
    out.push_back(':');
    out.push_back('[');
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (i != 0) out.push_back(',');
      if (!append_message(messages[i], out)) return failed;
    }
    out.push_back(']');
  }
  out.push_back('}');
  append_key("notes", out, false);
  if (!append_list(persisted.notes, out)) return failed;
  append_key("policies", out, false);
  out.push_back('{');
  first = true;
  for (const auto& [workspace, policy] : persisted.policies) {
    if (!first) out.push_back(',');
    first = false;
    if (!append_text(workspace, out, 2)) return failed;
    out.push_back(':');
    if (!append_record(policy, out, 2)) return failed;
  }
  out.push_back('}');
  append_key("sequence", out, false);
  out.append(std::to_string(persisted.sequence));
  append_key("traces", out, false);
  if (!append_list(persisted.traces, out)) return failed;
  out.push_back('}');
  return out;
}

// Failures of file and folder sync share one code; those not named here count as write errors.
GatewayError save_code(common::StateFileError error) {
  switch (error) {
    case common::StateFileError::folder_unavailable: return GatewayError::STATE_DIRECTORY_ERROR;
    case common::StateFileError::sync_failed:
    case common::StateFileError::folder_sync_failed: return GatewayError::STATE_SYNC_ERROR;
    case common::StateFileError::rename_failed: return GatewayError::STATE_COMMIT_ERROR;
    default: return GatewayError::STATE_WRITE_ERROR;
  }
}

}  // namespace

std::expected<GatewayState, std::string> gateway_state_load(const std::filesystem::path& folder,
                                                            std::shared_ptr<const common::WallClock> clock) {
  return gateway_state_load(folder, std::move(clock), builtin_catalog_text());
}

std::expected<GatewayState, std::string> gateway_state_load(const std::filesystem::path& folder,
                                                            std::shared_ptr<const common::WallClock> clock,
                                                            std::string_view catalog_text) {
  StoredRecord stored = read_stored_record(folder);
  // Unlike a bad state file, a catalog that cannot be read ends the load with its error.
  auto models = KAVRO_TRY(catalog_models_from_text(catalog_text));
  GatewayState state;
  state.persisted = std::move(stored.persisted);
  state.folder = folder;
  state.models = std::move(models);
  // A missing file is not invalid, so a new folder can be saved to.
  state.stored_file_invalid = stored.outcome == StoredFile::unacceptable;
  state.clock = clock ? std::move(clock) : std::make_shared<common::SystemWallClock>();
  return state;
}

std::expected<void, GatewayFailure> gateway_state_save(const GatewayState& state) {
  // Comes before anything touches the disk, so a refused save creates no folder either.
  KAVRO_TRY(gateway_state_require_valid(state));
  if (!create_private_folders(state.folder)) return std::unexpected(GatewayError::STATE_DIRECTORY_ERROR);

  auto bytes = KAVRO_TRY(state_file_text(state.persisted));
  // read_stored_record rejects a larger file, so writing one would make the next load start empty
  // and block saving.
  if (bytes.size() > kStateFileLimit) return std::unexpected(GatewayError::STATE_SIZE_LIMIT);

  if (auto written = common::write_state_file_atomically(state.folder, kStateFileName, bytes); !written) {
    return std::unexpected(save_code(written.error()));
  }
  return {};
}

std::expected<void, GatewayFailure> gateway_state_require_valid(const GatewayState& state) {
  if (state.stored_file_invalid) return std::unexpected(GatewayError::PERSISTENT_STATE_INVALID_PRESERVED_NO_DISPATCH);
  return {};
}

// A memory delete that was asked for keeps the workspace active even when no request is running.
bool workspace_request_active(const GatewayState& state, std::string_view workspace) {
  for (const auto& [id, request] : state.active_requests) {
    if (request.workspace == workspace) return true;
  }
  return state.memory_deletes_asked.contains(workspace);
}

// The fallback serves a state that was not built by gateway_state_load, which always sets a clock.
std::uint64_t gateway_now_ms(const GatewayState& state) {
  return state.clock ? state.clock->unix_time_ms() : common::SystemWallClock().unix_time_ms();
}

}  // namespace kavro::gateway
