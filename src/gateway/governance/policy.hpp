#pragma once
// The policy of one workspace: what its data may be sent to, where, for how much, and what is
// kept. Its canonical byte form binds route decisions to the exact policy they were made
// under (the policy hash).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "gateway/governance/enums.hpp"
#include "records/record.hpp"

namespace kavro::gateway {

// The regions of the built-in catalogue a policy may allow.
inline constexpr std::string_view kRegionSingapore = "SG";
inline constexpr std::string_view kRegionProviderManaged = "PROVIDER_MANAGED";
inline constexpr std::string_view kRegionLocal = "LOCAL";

// Every field is required when read, in the object form (keys that name no field are passed
// over) and in the array form of nine values.
struct Policy {
  std::string workspace;                    // also its key in the state's policies
  std::uint64_t version = 0;                // set by the system
  Privacy privacy = Privacy::PRIVATE;
  std::vector<Provider> allowed_providers;  // repeats are not refused
  std::vector<std::string> allowed_regions;
  std::uint64_t budget_micro_usd = 0;       // cumulative spending limit
  std::uint64_t reserved_micro_usd = 0;     // reserved by approved calls; only grows
  bool retain = false;                      // keep local history, notes and evaluations
  bool allow_fallback = false;              // one fallback route after a provider failure

  bool operator==(const Policy&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Policy>);

// The policy of a workspace that has none stored: version 1, PRIVATE, only the local model
// server in the LOCAL region, no budget, nothing retained, no fallback.
Policy default_local_policy(std::string_view workspace);

// The compact text of the nine members in declaration order, no white space; in strings only
// '"', '\' and control characters are escaped (\n \r \t \b \f, else \u00xx). The same policy
// always gives the same bytes.
std::string policy_write_canonical_json(const Policy& policy);

// SHA-256 of the canonical form, 64 lower-case hex digits.
std::string policy_hash(const Policy& policy);

// The policy as a JSON object (keys in byte order: allow_fallback, allowed_providers,
// allowed_regions, budget_micro_usd, privacy, reserved_micro_usd, retain, version, workspace).
nlohmann::json policy_write_json(const Policy& policy);

// From a whole JSON text (a key given twice is refused) or from a parsed command argument.
std::expected<Policy, std::string> policy_read_json(std::string_view text);
std::expected<Policy, std::string> policy_from_json_value(const nlohmann::json& value);

}  // namespace kavro::gateway
