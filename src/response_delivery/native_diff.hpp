#pragma once
// Diffs shown to the user are the diffs the agent recorded for its verified changes, never a
// diff the model wrote from memory: every fenced diff block of an answer is replaced by the
// stored diffs of the completed, hash-verified writes whose files the block names. A block that
// names no verified change, or cannot be tied to one, is refused with an instruction to the model.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/operation.hpp"

namespace kavro::response_delivery {

// The largest rewritten answer accepted, in bytes.
inline constexpr std::size_t kNativeDiffOutputLimit = 262'144;

inline constexpr std::string_view kNativeDiffUnclosed = "NATIVE_DIFF_BINDING: bloque diff sin cerrar";
inline constexpr std::string_view kNativeDiffUnnamed =
    "NATIVE_DIFF_BINDING: identifica cada archivo con +++ ruta; no reconstruyas diffs desde la prosa";
inline constexpr std::string_view kNativeDiffTooLarge =
    "NATIVE_DIFF_BINDING: documento fuera de capacidad de almacenamiento; conserva el contenido por entregables "
    "verificables";
// "... para {path}; usa las rutas y diffs observados".
std::string native_diff_unverified_error(std::string_view path);

struct NativeDiffBinding {
  std::string text;                     // the answer with its diff blocks replaced
  std::vector<std::string> operations;  // ids of the bound operations, each once, in order of first binding
};

struct DiffFence {
  char character = '`';  // '`' or '~'
  std::size_t length = 0;
};

// A line (without its line end) that opens a diff block: after leading white space, a run of
// three or more equal fence characters, then, as the first white-space separated word, "diff"
// in any ASCII case.
std::optional<DiffFence> diff_fence_open(std::string_view line);

// Whether `operation` is a verified change: a completed "write_file" or "report" with a stored
// diff, whose result "sha256" and `after_hash` agree and equal the digest of its proposal text.
bool is_verified_native_change(const agent::Operation& operation);

// Rewrites every diff block of `answer` from the verified changes among `operations` (a chat's
// operations in journal order; a later change to a path stands for it). Without verified
// changes, or without diff blocks, the answer comes back unchanged with no ids.
std::expected<NativeDiffBinding, std::string> check_native_diff(std::string_view answer,
                                                                const std::vector<agent::Operation>& operations);

}  // namespace kavro::response_delivery
