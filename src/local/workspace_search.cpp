/*
 * Searches a folder tree by recursion, one call per folder. The calls share matches and files by
 * reference, so these serve both as results and as the budget for the whole walk. A caller
 * starting a new search must therefore pass them in fresh.
 */
#include "local/workspace_search.hpp"

#include "common/try.hpp"
#include "local/folder_listing.hpp"
#include "local/path_rules.hpp"
#include "local/text_read.hpp"
#include "common/utf8.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace kavro::local {
namespace {

constexpr const char* kSearchFailed = "Búsqueda falló";

// Equivalent to >= on both limits: 299 files lets the walk go on, 300 stops it.
bool limits_reached(const std::vector<nlohmann::json>& matches, std::uint64_t files) {
  return files > kSearchFileLimit - 1 || matches.size() > kSearchMatchLimit - 1;
}

}  // namespace

std::expected<void, std::string> agent_search_workspace(const std::string& root,
                                                        std::string_view relative,
                                                        std::string_view query,
                                                        std::vector<nlohmann::json>& matches,
                                                        std::uint64_t& files,
                                                        const std::atomic<bool>& cancel) {
  // The cancel flag is read on entry to each folder, not between its entries.
  if (limits_reached(matches, files) || cancel.load()) return {};
  auto folder = KAVRO_TRY(resolve_workspace_path(root, relative));
  auto listing = FolderListing::open(folder);
  if (!listing) return std::unexpected(kSearchFailed);

  for (std::size_t examined = 0; examined < kSearchEntriesPerFolder; ++examined) {
    if (limits_reached(matches, files)) break;
    auto entry = listing->next();
    if (!entry) return std::unexpected(kSearchFailed);
    if (!*entry) break;
    const std::string& raw_name = **entry;
    const std::string name = common::utf8_lossy(raw_name);
    if (is_sensitive_path_name(name)) continue;
    struct stat info {};
    if (::fstatat(listing->fd(), raw_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISLNK(info.st_mode)) {
      continue;
    }
    const std::string path = relative.empty() ? name : std::string(relative) + "/" + name;
    if (S_ISDIR(info.st_mode)) {
      // "a/b/c/d/e/f/g/h" has 7 slashes and is still entered; a folder one level deeper is passed
      // over without an error.
      if (static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) <= kSearchMaxSlashes) {
        // An error in a subfolder ends the whole search, though matches already appended stay in
        // the vector.
        KAVRO_TRY(agent_search_workspace(root, path, query, matches, files, cancel));
      }
      continue;
    }
    // Counted before the read, so files that cannot be read as text use up the budget too.
    ++files;
    auto text = workspace_read_walked_entry(root, listing->fd(), path);
    if (!text) continue;
    common::for_each_line(*text, [&](std::size_t number, std::string_view line) {
      if (line.find(query) != std::string_view::npos) {
        nlohmann::json match = nlohmann::json::object();
        match["line"] = number;
        match["path"] = path;
        // The line is cut after the test, so the matched text may lie beyond the part that is
        // kept.
        match["text"] = std::string(common::first_scalars(line, kSearchLineScalars));
        matches.push_back(std::move(match));
      }
      // Turns false once the 100th match is in, so one file cannot exceed the limit.
      return matches.size() < kSearchMatchLimit;
    });
  }
  return {};
}

}  // namespace kavro::local
