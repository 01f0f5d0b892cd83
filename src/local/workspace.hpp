#pragma once
// The folders the user authorised for reading during this run, and the commands over them.
#include "common/guarded.hpp"
#include "local/repository_inspect.hpp"
#include "local/tool_runner.hpp"
#include "records/attachment_records.hpp"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kavro::local {

using common::Guarded;

// Built empty at start-up; nothing of it is saved. The two maps are never locked together.
struct LocalState {
  // rootId -> canonical root
  Guarded<std::map<std::string, std::string, std::less<>>> roots;
  // Source of the numbers in "root-N"; never reused within a run.
  std::atomic<std::uint64_t> next_root{0};
  // rootId -> workspaceId under which it was opened
  Guarded<std::map<std::string, std::string, std::less<>>> workspace_ids;
};

struct WorkspaceOpenArguments {
  std::optional<std::string> path;
  bool consent = false;
  std::string workspace_id;
  std::optional<std::string> locale;
};

// The native questions of `workspace_open`, asked on the person's screen.
struct WorkspaceDialogs {
  // The folder picker: the chosen folder, nothing when the person cancelled, or an error when the
  // picker could not be shown.
  std::function<std::expected<std::optional<std::string>, std::string>(const std::optional<std::string>& locale)>
      pick_folder;
  // Asks the person whether the typed folder (shown in its canonical form) may be read.
  std::function<bool(const std::string& folder, const std::optional<std::string>& locale)> confirm_folder;
};

// A folder authorised for reading: its root id "root-N" and its canonical path.
struct FolderGrant {
  std::string access{"READ_ONLY"};
  std::string id;
  std::string path;
};
const records::RecordTable& record_table(std::type_identity<FolderGrant>);

// Authorises a folder for reading. Refusals:
// "CONSENT_REQUIRED", "WORKSPACE_ID_DENIED", "DIALOG_ERROR", "CANCELLED", the root codes,
// "STATE_ERROR". A typed path is granted only after the person confirms it natively.
std::expected<FolderGrant, std::string> workspace_open(LocalState& state, const WorkspaceOpenArguments& arguments,
                                                       const WorkspaceDialogs& dialogs);

// The listable entries of a folder, folders first, then by lower-cased name; "LIST_FAILED",
// "DIRECTORY_LIMIT" or a root or path code.
std::expected<std::vector<records::PickedFile>, std::string> workspace_list(LocalState& state,
                                                                           std::string_view root_id,
                                                                           std::string_view relative);

// The text of a file below an authorised root.
std::expected<std::string, std::string> workspace_read(LocalState& state, std::string_view root_id,
                                                       std::string_view relative);

// Forgets an authorisation; an unknown id is not an error. "STATE_ERROR" on a poisoned map.
std::expected<void, std::string> workspace_close(LocalState& state, std::string_view root_id);

// A copy of the root of `root_id`, or "STATE_ERROR", "WORKSPACE_NOT_AUTHORIZED".
std::expected<std::string, std::string> workspace_resolve_root(LocalState& state,
                                                               std::string_view root_id);

// The gateway's read of a file named by a request: only through a root opened under the same
// workspace; "GATEWAY_WORKSPACE_ROOT_MISMATCH" otherwise.
std::expected<std::string, std::string> workspace_read_for_gateway(LocalState& state,
                                                                   std::string_view root_id,
                                                                   std::string_view relative,
                                                                   std::string_view workspace_id);

// The body of `repository_inspect`: the root lookup, then the inspection (run it on the
// blocking pool).
std::expected<RepositoryFacts, std::string> repository_inspect(LocalState& state,
                                                              const ToolContext& context,
                                                              std::string_view root_id,
                                                              const std::optional<std::string>& relative);

}  // namespace kavro::local
