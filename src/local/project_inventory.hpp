#pragma once
// A deterministic, bounded picture of the project in an authorised folder: every readable text
// file with its size, lines, digest and preview, a few observations, and a Markdown report.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::local {

inline constexpr std::size_t kInventoryFileLimit = 128;
inline constexpr std::uint64_t kInventoryEntryLimit = 1000;
inline constexpr std::size_t kInventoryMaxDepth = 8;
inline constexpr std::size_t kInventoryListingTake = 1001;
inline constexpr std::size_t kInventoryMarkerStop = 256;
inline constexpr std::size_t kInventoryPreviewScalars = 400;

// The state of one walk, shared by every folder level.
struct InventoryWalk {
  std::uint64_t entries = 0;
  std::uint64_t excluded = 0;
  std::vector<nlohmann::json> files;
  std::vector<nlohmann::json> findings;
  const std::atomic<bool>* cancel = nullptr;
};

// Walks the folder `relative` at `depth`, in full-path order, depth first. Fails with a path code,
// "Inventario no disponible", "Inventario incompleto" or "Inspección cancelada".
std::expected<void, std::string> agent_project_inventory(const std::string& root,
                                                         std::string_view relative,
                                                         std::size_t depth, InventoryWalk& walk);

// The whole inspection: {entry_limit, excluded_entries, file_limit, files_read, findings,
// project_tests, report_markdown, semantic_review}, or the walk's error.
std::expected<nlohmann::json, std::string> agent_write_project_inspection(
    const std::string& root, const std::atomic<bool>& cancel);

// The position of the first error in a text that is not valid JSON: line from 1, column as the
// count of bytes of that line up to and including the offending byte (the line's length at the
// end of the text). Nothing when the text is valid JSON.
struct JsonErrorPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};
std::optional<JsonErrorPosition> json_error_position(std::string_view text);

}  // namespace kavro::local
