/*
 * Keeps the table of folders granted during this run and serves listing, reading and inspection
 * through it. workspace_open stores a root under a new id in one map and the workspace id in the
 * other. Later calls turn the id back into a root with workspace_resolve_root, then pass that root
 * and a relative path to the path and reading helpers. Each lock covers one map access, so file
 * work runs on a copied root with no lock held.
 */
#include "local/workspace.hpp"

#include "common/identifier.hpp"
#include "common/try.hpp"
#include "local/folder_listing.hpp"
#include "local/path_rules.hpp"
#include "local/repository_inspect.hpp"
#include "local/text_read.hpp"
#include "records/orderings.hpp"
#include "records/record_table.hpp"
#include "common/utf8.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace kavro::local {
namespace {

// One more turn than entries kept: after 1000 kept in 1000 turns, the last turn either meets the
// end and succeeds, or meets another entry and gives DIRECTORY_LIMIT. Change the two together.
constexpr std::size_t kListingKeep = 1000;
constexpr std::size_t kListingExamine = 1001;

// Holds the sort key beside the entry, so the key is computed once and not in each comparison.
struct ListedEntry {
  std::string name;
  records::FolderEntryKey key;  // directories first, then lower-cased names
  std::uint64_t bytes = 0;
};

}  // namespace

const records::RecordTable& record_table(std::type_identity<FolderGrant>) {
  using namespace records;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const RecordTable table("FolderGrant", refuse_undeclared, {
      required<&FolderGrant::access>("access"),
      required<&FolderGrant::id>("id"),
      required<&FolderGrant::path>("path"),
  });
  return table;
}

std::expected<FolderGrant, std::string> workspace_open(LocalState& state, const WorkspaceOpenArguments& arguments,
                                                       const WorkspaceDialogs& dialogs) {
  // Consent and the identifier are checked before a dialog can appear, so a refused request does
  // not disturb the person.
  if (!arguments.consent) return std::unexpected("CONSENT_REQUIRED");
  if (!common::is_safe_identifier(arguments.workspace_id)) {
    return std::unexpected("WORKSPACE_ID_DENIED");
  }
  // A path of white space alone counts as not given and leads to the picker. Otherwise the text is
  // used as received, without trimming.
  const bool typed = arguments.path && !common::trim_unicode_whitespace(*arguments.path).empty();
  std::string folder;
  if (typed) {
    folder = *arguments.path;
  } else {
    if (!dialogs.pick_folder) return std::unexpected("DIALOG_ERROR");
    auto chosen = dialogs.pick_folder(arguments.locale);
    if (!chosen) return std::unexpected("DIALOG_ERROR");
    // The outer test above catches a picker that failed; this inner one catches a person who chose
    // nothing.
    if (!*chosen) return std::unexpected("CANCELLED");
    folder = std::move(**chosen);
  }
  // Resolved before the confirmation, so the person is asked about the very path that is then
  // stored.
  auto root = KAVRO_TRY(authorize_workspace_root(folder));
  // A typed path comes from the page, not from the person: they confirm it natively first.
  if (typed && (!dialogs.confirm_folder || !dialogs.confirm_folder(root, arguments.locale))) {
    // A missing confirm_folder callback counts as a refusal, so a typed path is never granted
    // unasked.
    return std::unexpected("CANCELLED");
  }
  // fetch_add returns the old value, so the first grant is "root-0". Opening the same folder twice
  // gives two ids that are closed separately.
  const std::string root_id = "root-" + std::to_string(state.next_root.fetch_add(1));
  {
    // The inner block releases this lock before the next one is taken, which keeps the two maps
    // from being locked together.
    auto roots = state.roots.lock();
    if (roots.poisoned()) return std::unexpected("STATE_ERROR");
    (*roots)[root_id] = root;
  }
  {
    auto ids = state.workspace_ids.lock();
    if (ids.poisoned()) return std::unexpected("STATE_ERROR");
    (*ids)[root_id] = arguments.workspace_id;
  }
  return FolderGrant{.id = root_id, .path = root};
}

std::expected<std::string, std::string> workspace_resolve_root(LocalState& state,
                                                               std::string_view root_id) {
  // The guard lives until the return value has been copied. A later workspace_close therefore
  // cannot invalidate the string, nor does it stop an operation that already has it.
  auto roots = state.roots.lock();
  if (roots.poisoned()) return std::unexpected("STATE_ERROR");
  auto found = roots->find(root_id);
  if (found == roots->end()) return std::unexpected("WORKSPACE_NOT_AUTHORIZED");
  return found->second;
}

std::expected<std::vector<records::PickedFile>, std::string> workspace_list(LocalState& state,
                                                                           std::string_view root_id,
                                                                           std::string_view relative) {
  auto root = KAVRO_TRY(workspace_resolve_root(state, root_id));
  auto folder = KAVRO_TRY(resolve_workspace_path(root, relative));
  auto listing = FolderListing::open(folder);
  if (!listing) return std::unexpected("LIST_FAILED");

  std::vector<ListedEntry> kept;
  for (std::size_t examined = 0; examined < kListingExamine; ++examined) {
    auto entry = listing->next();
    // A read error fails the whole listing, whereas an empty result marks the normal end of the
    // folder.
    if (!entry) return std::unexpected("LIST_FAILED");
    if (!*entry) break;
    if (kept.size() == kListingKeep) return std::unexpected("DIRECTORY_LIMIT");
    const std::string& raw_name = **entry;
    // The decoded name serves the name rule and the display; the raw bytes go to fstatat, since a
    // name that is not valid UTF-8 would not be found under its decoded form.
    std::string name = common::utf8_lossy(raw_name);
    if (is_sensitive_path_name(name)) continue;
    struct stat info {};
    // Looking the name up through the open folder's descriptor keeps the check in that folder even
    // if its path is renamed meanwhile. Links, and entries that vanished since being read, are
    // left out without an error.
    if (::fstatat(listing->fd(), raw_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(info.st_mode)) {
      continue;
    }
    ListedEntry listed;
    const bool directory = S_ISDIR(info.st_mode);
    listed.bytes = directory ? 0 : static_cast<std::uint64_t>(info.st_size);
    // The key must be computed before the next statement moves the name away.
    listed.key = records::folder_entry_key(directory, name);
    listed.name = std::move(name);
    kept.push_back(std::move(listed));
  }
  // Entries whose keys compare equal keep the order in which the folder returned them.
  std::stable_sort(kept.begin(), kept.end(), [](const ListedEntry& a, const ListedEntry& b) {
    return records::folder_entry_before(a.key, b.key);
  });
  std::vector<records::PickedFile> entries;
  entries.reserve(kept.size());
  for (ListedEntry& entry : kept) {
    // Built before entry.name is moved below: "a.txt" stays as it is at the root and becomes
    // "docs/a.txt" under "docs".
    std::string path = relative.empty() ? entry.name : std::string(relative) + "/" + entry.name;
    entries.push_back(records::PickedFile{std::move(entry.name), std::move(path), entry.key.directory, entry.bytes});
  }
  return entries;
}

std::expected<std::string, std::string> workspace_read(LocalState& state, std::string_view root_id,
                                                       std::string_view relative) {
  auto root = KAVRO_TRY(workspace_resolve_root(state, root_id));
  return workspace_read_text_file(root, relative);
}

std::expected<void, std::string> workspace_close(LocalState& state, std::string_view root_id) {
  {
    // The root goes first, so the id stops resolving even if the second map then turns out to be
    // poisoned.
    auto roots = state.roots.lock();
    if (roots.poisoned()) return std::unexpected("STATE_ERROR");
    if (auto found = roots->find(root_id); found != roots->end()) roots->erase(found);
  }
  auto ids = state.workspace_ids.lock();
  if (ids.poisoned()) return std::unexpected("STATE_ERROR");
  if (auto found = ids->find(root_id); found != ids->end()) ids->erase(found);
  return {};
}

std::expected<std::string, std::string> workspace_read_for_gateway(LocalState& state,
                                                                   std::string_view root_id,
                                                                   std::string_view relative,
                                                                   std::string_view workspace_id) {
  {
    // An unknown id and an id of another workspace get the same code. The block frees this lock
    // before workspace_resolve_root takes the one on roots.
    auto ids = state.workspace_ids.lock();
    if (ids.poisoned()) return std::unexpected("STATE_ERROR");
    auto found = ids->find(root_id);
    if (found == ids->end() || found->second != workspace_id) {
      return std::unexpected("GATEWAY_WORKSPACE_ROOT_MISMATCH");
    }
  }
  auto root = KAVRO_TRY(workspace_resolve_root(state, root_id));
  return workspace_read_text_file(root, relative);
}

std::expected<RepositoryFacts, std::string> repository_inspect(LocalState& state,
                                                              const ToolContext& context,
                                                              std::string_view root_id,
                                                              const std::optional<std::string>& relative) {
  auto root = KAVRO_TRY(workspace_resolve_root(state, root_id));
  return repository_inspect_run(context, root, relative);
}

}  // namespace kavro::local
