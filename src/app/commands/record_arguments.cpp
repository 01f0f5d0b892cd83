/*
 * Checks record arguments against the type their command names, and reduces enumeration arguments
 * to a variant's name. check_record_argument picks a reader by kind: check_bounds for Bounds, and
 * an agent or gateway reader run through checked_by for the other records, so only success or the
 * error text comes back. read_enumeration_argument makes the same sort of choice over ArgKind
 * through variant_named. No state is kept between calls.
 */
#include "app/commands/record_arguments.hpp"

#include "agent/flow_control.hpp"
#include "agent/mission_step.hpp"
#include "agent/mode.hpp"
#include "agent/proposal.hpp"
#include "common/try.hpp"
#include "gateway/governance/enums.hpp"
#include "gateway/governance/policy.hpp"
#include "gateway/governance/request.hpp"
#include "app/commands/command_args.hpp"
#include "records/enum.hpp"
#include "records/record_table.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

namespace kavro::app {
namespace {

// The order is that of the array form and the size is its required length. The error texts in
// check_bounds spell out the count and the names by hand, so they must change together with this
// list.
constexpr std::array<std::string_view, 4> kBoundsFields{"x", "y", "width", "height"};

std::string_view record_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::Bounds: return "Bounds";
    case RecordKind::Policy: return "Policy";
    case RecordKind::GatewayRequest: return "Request";
    case RecordKind::Proposal: return "Proposal";
    case RecordKind::MissionStep: return "MissionStep";
    case RecordKind::FlowControl: return "FlowControl";
    case RecordKind::None: break;
  }
  return "record";
}

std::expected<void, std::string> check_bounds(const nlohmann::json& value) {
  const std::string expected = "struct Bounds";
  // The array form carries no names, so only length and number type can be checked: [0,0,800,600]
  // passes, while [0,0,800] fails with "invalid length 3".
  if (value.is_array()) {
    if (value.size() != kBoundsFields.size()) {
      return std::unexpected(fmt::format("invalid length {}, expected struct Bounds with 4 elements", value.size()));
    }
    for (const auto& item : value) {
      if (!item.is_number()) return std::unexpected(invalid_type_description(item, "f64"));
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type_description(value, expected));
  // Members are judged before absences: {"x":1,"z":2} fails on the unknown `z`, although `y` is
  // missing as well.
  for (const auto& [key, item] : value.items()) {
    bool known = false;
    for (auto field : kBoundsFields) known = known || key == field;
    if (!known) {
      return std::unexpected(fmt::format("unknown field `{}`, expected one of `x`, `y`, `width`, `height`", key));
    }
    if (!item.is_number()) return std::unexpected(invalid_type_description(item, "f64"));
  }
  // Reached only when each member present is known and numeric, so {"x":1,"y":2} fails here on
  // `width`, the first absent name in list order.
  for (auto field : kBoundsFields) {
    if (!value.contains(std::string(field))) return std::unexpected(fmt::format("missing field `{}`", field));
  }
  return {};
}

// Runs a reader for its error alone: KAVRO_TRY returns early on failure, and the record read is
// dropped.
template <typename Read>
std::expected<void, std::string> checked_by(Read read) {
  KAVRO_TRY(read());
  return {};
}

// Going through E gives one spelling for both accepted JSON forms, because the name comes from the
// variant and not from the input.
template <records::Enumeration E>
std::expected<std::string_view, std::string> variant_named(const nlohmann::json& value) {
  auto variant = KAVRO_TRY(records::read_json_value_as<E>(value));
  return records::enum_name(variant);
}

}  // namespace

std::expected<void, std::string> check_record_argument(RecordKind kind, const nlohmann::json& value) {
  switch (kind) {
    case RecordKind::Bounds: return check_bounds(value);
    case RecordKind::Proposal: return checked_by([&] { return agent::proposal_from_json_value(value); });
    case RecordKind::MissionStep: return checked_by([&] { return agent::mission_step_from_json_value(value); });
    case RecordKind::FlowControl: return checked_by([&] { return agent::flow_control_from_json_value(value); });
    case RecordKind::Policy: return checked_by([&] { return gateway::policy_from_json_value(value); });
    case RecordKind::GatewayRequest: return checked_by([&] { return gateway::request_from_json_value(value); });
    case RecordKind::None: break;
  }
  // Kind None ends here, and record_name then gives the fallback, so the error speaks of "struct
  // record".
  return std::unexpected(invalid_type_description(value, fmt::format("struct {}", record_name(kind))));
}

std::expected<std::string_view, std::string> read_enumeration_argument(ArgKind kind, const nlohmann::json& value) {
  switch (kind) {
    case ArgKind::Provider: return variant_named<gateway::Provider>(value);
    case ArgKind::Mode: return variant_named<agent::Mode>(value);
    default: break;
  }
  return std::unexpected(std::string("not an enumeration argument"));
}

}  // namespace kavro::app
