#pragma once
// The agent's bounded text search in the text files of an authorised folder.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::local {

inline constexpr std::uint64_t kSearchFileLimit = 300;
inline constexpr std::size_t kSearchMatchLimit = 100;
inline constexpr std::size_t kSearchEntriesPerFolder = 500;
inline constexpr std::size_t kSearchMaxSlashes = 7;
inline constexpr std::size_t kSearchLineScalars = 300;

// Searches the folder `relative` (empty for the root) and the folders below it, depth first, for
// `query` as an exact substring of each line of each readable text file. Appends a {line, path,
// text} object per matching line to `matches` and counts in `files` every entry offered to the
// text read. Ends early, with success, at 300 files, 100 matches or a set cancel flag; fails with
// a path code or "Búsqueda falló".
std::expected<void, std::string> agent_search_workspace(const std::string& root,
                                                        std::string_view relative,
                                                        std::string_view query,
                                                        std::vector<nlohmann::json>& matches,
                                                        std::uint64_t& files,
                                                        const std::atomic<bool>& cancel);

}  // namespace kavro::local
