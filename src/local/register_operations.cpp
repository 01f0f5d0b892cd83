/*
 * Binds capability names to handlers that the operation registry can call. Each handler takes its
 * root and proposal from the context, does its work through the path, read, search or tool
 * helpers, and returns either a JSON object or a Spanish text or code as the error. The handlers
 * keep no state of their own between calls. Those that may run long also pass on the context's
 * cancel flag.
 */
#include "local/register_operations.hpp"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "agent/operation_registry.hpp"
#include "common/digest.hpp"
#include "common/fail.hpp"
#include "common/try.hpp"
#include "common/utf8.hpp"
#include "local/folder_listing.hpp"
#include "local/node_check.hpp"
#include "local/path_rules.hpp"
#include "local/project_inventory.hpp"
#include "local/text_read.hpp"
#include "local/tool_runner.hpp"
#include "local/workspace_search.hpp"
#include "records/capability.hpp"
#include "records/command_profile.hpp"

namespace kavro::local {
namespace {

using agent::OperationContext;
using agent::OperationResult;
using common::fail;
using nlohmann::json;
namespace capability = records::capability;
namespace command_profile = records::command_profile;

// Counts entries read from the folder, not entries returned: protected names and links use up the
// allowance too.
constexpr std::size_t kListingTake = 501;

// Entries keep the order of the file system, so in a folder larger than the allowance, which ones
// appear depends on that order.
OperationResult list_folder_entries(const OperationContext& context) {
  const std::string folder = KAVRO_TRY(resolve_workspace_path(context.root, context.operation.proposal.path));
  auto listing = FolderListing::open(folder);
  if (!listing) return fail("Lectura falló");
  json files = json::array();
  for (std::size_t taken = 0; taken < kListingTake; ++taken) {
    auto entry = listing->next();
    // Two levels are unwrapped here: a missing outer value is a read error, while an empty inner
    // value is the normal end of the folder.
    if (!entry) return fail("Lectura falló");
    if (!*entry) break;
    const std::string& name = **entry;
    // Protected names are dropped before the entry is examined, so their presence is not reported
    // either.
    if (is_sensitive_path_name(name)) continue;
    struct stat info {};
    // The lookup is relative to the open folder and does not follow links, which is what lets the
    // link test below see a link at all. An entry deleted since it was read fails the whole
    // listing.
    if (::fstatat(listing->fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail("Lectura falló");
    }
    if (S_ISLNK(info.st_mode)) continue;
    json item = json::object();
    // File names may hold any bytes, but the JSON library throws when it serialises invalid UTF-8,
    // so the name is converted. The raw name is still the one used for the lookup above.
    item["name"] = common::utf8_lossy(name);
    item["directory"] = S_ISDIR(info.st_mode);
    files.push_back(std::move(item));
  }
  return json{{"files", std::move(files)}, {"limit", 500}};
}

OperationResult read_text_file(const OperationContext& context) {
  const auto& path = context.operation.proposal.path;
  std::string text = KAVRO_TRY(workspace_read_text_file(context.root, path));
  return json{{"path", path}, {"text", std::move(text)}};
}

OperationResult search_folder_text(const OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  if (proposal.query.empty()) return fail("Especifica texto de búsqueda");
  std::vector<json> matches;
  std::uint64_t files = 0;
  // Matches and the file count are filled in through references; on an error both are dropped with
  // the partial result.
  KAVRO_TRY(agent_search_workspace(context.root, proposal.path, proposal.query, matches, files, context.cancelled));
  return json{{"matches", std::move(matches)}, {"scanned", files}, {"bounded", true}};
}

OperationResult verify_json_file(const OperationContext& context) {
  const std::string text = KAVRO_TRY(workspace_read_text_file(context.root, context.operation.proposal.path));
  if (auto position = json_error_position(text)) {
    return std::unexpected(fmt::format("JSON inválido en línea {} columna {}", position->line, position->column));
  }
  return json{{"check", "JSON_PARSE"}, {"exit_code", 0}, {"sha256", common::sha256_hex(text)}};
}

// Works only when the root is itself the top of the repository. With a repository at /a and a root
// of /a/b, git reports /a and the operation is refused, so nothing above the authorised folder is
// described.
OperationResult inspect_git_repository(const OperationContext& context) {
  const std::string& root = context.root;
  auto tools = tool_context_from_process();
  const std::string top = KAVRO_TRY(git_run_readonly(tools, root, {"rev-parse", "--show-toplevel"}));
  std::error_code error;
  // Git ends its answer with a newline, which would otherwise become part of the path.
  auto canonical = std::filesystem::canonical(std::string(common::trim_unicode_whitespace(top)), error);
  if (error) return fail("Repositorio no disponible");
  auto root_canonical = std::filesystem::canonical(root, error);
  if (error || canonical != root_canonical) return fail("Raíz Git no coincide");
  std::string head = KAVRO_TRY(git_run_readonly(tools, root, {"rev-parse", "HEAD"}));
  // Git prints nothing here when HEAD is detached, so an empty branch is a valid answer.
  std::string branch = KAVRO_TRY(git_run_readonly(tools, root, {"branch", "--show-current"}));
  std::string status =
      KAVRO_TRY(git_check_config_filters(tools, root, {"status", "--porcelain=v1", "--untracked-files=normal"}));
  return json{{"head", std::move(head)}, {"branch", std::move(branch)}, {"status", std::move(status)}};
}

// The exit code and empty stderr are constants because a failed run has already returned its
// error. The duration covers building the tool context as well as the run.
OperationResult git_version(const std::string& root, std::string_view profile) {
  auto started = std::chrono::steady_clock::now();
  std::string output = KAVRO_TRY(local_tool_run(tool_context_from_process(), "git", {"--version"}, root));
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  json result = json::object();
  result["profile"] = std::string(profile);
  result["stdout"] = std::move(output);
  result["stderr"] = "";
  result["exit_code"] = 0;
  result["duration_ms"] = static_cast<std::uint64_t>(elapsed.count());
  result["timeout_seconds"] = 5;
  result["max_processes"] = 1;
  result["isolation"] = "FIXED_NATIVE_PROFILE_NOT_OS_SANDBOX";
  return result;
}

// A new local profile needs a branch here and an entry in the proposal gate's kLocalProfiles; with
// only one of them it is still refused.
OperationResult run_local_command_profile(const OperationContext& context) {
  const auto& proposal = context.operation.proposal;
  if (proposal.query == command_profile::kNodeCheck) {
    return agent_run_node_check(tool_context_from_process(), context.root, proposal.path, context.cancelled);
  }
  if (proposal.query == command_profile::kGitVersion) return git_version(context.root, proposal.query);
  return fail("Perfil no disponible: git_version o node_check; tests arbitrarios requieren aislamiento adicional");
}

OperationResult inspect_project(const OperationContext& context) {
  return agent_write_project_inspection(context.root, context.cancelled);
}

}  // namespace

// Stops at the first refused registration and passes on its error; the ones made before it are not
// undone here. A root is required throughout because the handlers use it without checking that
// there is one.
std::expected<void, std::string> register_operations(agent::OperationRegistry& registry) {
  using agent::OperationRoot;
  KAVRO_TRY(registry.add(capability::kListFiles, OperationRoot::Required, list_folder_entries));
  KAVRO_TRY(registry.add(capability::kReadFile, OperationRoot::Required, read_text_file));
  KAVRO_TRY(registry.add(capability::kSearch, OperationRoot::Required, search_folder_text));
  KAVRO_TRY(registry.add(capability::kVerifyJson, OperationRoot::Required, verify_json_file));
  KAVRO_TRY(registry.add(capability::kGitInspect, OperationRoot::Required, inspect_git_repository));
  KAVRO_TRY(registry.add(capability::kLocalCommand, OperationRoot::Required, run_local_command_profile));
  KAVRO_TRY(registry.add(capability::kInspectProject, OperationRoot::Required, inspect_project));
  return {};
}

}  // namespace kavro::local
