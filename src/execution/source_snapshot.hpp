#pragma once
// The bounded, text-only copy of an authorised folder that a sandbox run receives instead of the
// folder itself: the walk that builds it, its JSON forms, and the source of one run prepared for
// its execution profile.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/cancel_flag.hpp"

namespace kavro::execution {

inline constexpr std::size_t kSnapshotMaxDepth = 12;
inline constexpr std::size_t kSnapshotMaxEntries = 1000;
inline constexpr std::size_t kSnapshotMaxFiles = 200;
inline constexpr std::uint64_t kSnapshotMaxBytes = 8'388'608;
inline constexpr std::size_t kMcpPathMaxBytes = 128;

inline constexpr std::string_view kMcpPathDenied = "MCP_PATH_DENIED: one bounded relative snapshot file is required";
inline constexpr std::string_view kCancelledBeforeDispatch = "CANCELLED_BEFORE_DISPATCH";
inline constexpr std::string_view kSourceSerializationFailed = "SOURCE_SERIALIZATION_FAILED";

// One file of a snapshot: its path below the snapshot root ('/'-separated), its whole text and
// the SHA-256 of that text.
struct Source {
  std::string path;
  std::string text;
  std::string sha256;
};

struct Snapshot {
  std::vector<Source> files;  // ordered by path, bytewise, the shorter first at a common prefix
  std::uint64_t bytes = 0;    // the sum of the texts' lengths
  std::uint64_t excluded = 0;  // entries skipped by the exclusion rules
};

// Walks `root` into a snapshot, or gives the first refusal ("SOURCE_..." codes, the path and
// text-read codes unchanged, "CANCELLED_BEFORE_DISPATCH").
std::expected<Snapshot, std::string> build_source_snapshot(const std::string& root, const common::CancelFlag& cancel);

// The JSON forms: generic objects, so their keys come out sorted.
nlohmann::json source_to_json_value(const Source& source);
nlohmann::json snapshot_to_json_value(const Snapshot& snapshot);
// Reads an object (unknown keys ignored) or an array of exactly the three fields in order; the
// error names what was wrong ("struct Snapshot", "struct Source" for a value of another type).
std::expected<Source, std::string> source_from_json_value(const nlohmann::json& value);
std::expected<Snapshot, std::string> snapshot_from_json_value(const nlohmann::json& value);

// Nothing, or `kMcpPathDenied` for a target that is not one bounded, plain relative file path.
std::expected<void, std::string> check_mcp_path(std::string_view target);

struct PreparedSource {
  Snapshot snapshot;
  std::string target;  // the run target handed to the runner
};

// The snapshot and run target of one run of `profile` on `target` (may be empty) under the
// authorised `root`. A test profile whose target names a folder snapshots only that folder.
std::expected<PreparedSource, std::string> prepare_execution_source(const std::string& root, std::string_view profile,
                                                                    std::string_view target,
                                                                    const common::CancelFlag& cancel);

}  // namespace kavro::execution
