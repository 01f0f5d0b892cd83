#pragma once
// The check of a tool-protocol receipt printed inside the sandbox: nothing in it is believed
// until its identity, its wire transcript, the fixed exchange and the binding of the tool's result
// to the validated snapshot file hold.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavro::execution {

inline constexpr std::string_view kMcpProtocolVersion = "2025-11-25";
inline constexpr std::size_t kMcpReceiptMaxBytes = 4096;

// The rest of every line of `output` that starts with the receipt marker and its blank.
std::vector<std::string> mcp_observed_payloads(std::string_view output);

// The receipt of `output` for `path`, enriched with the source and the verification statement,
// or the first failing code. Only `files` of `snapshot` (a Snapshot JSON value) is read.
std::expected<nlohmann::json, std::string> check_mcp_receipt(std::string_view output, std::string_view path,
                                                             const nlohmann::json& snapshot);

}  // namespace kavro::execution
