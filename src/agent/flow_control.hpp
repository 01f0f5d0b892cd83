#pragma once
// Flow controls: run-time rules attached to one stage of a mission. A condition decides
// whether the stage runs at all, bindings fill fields of the stage's proposal with values
// observed in the results of earlier stages, and a retry policy lets a failed read run again.
// They arrive with a plan (the model's mission tool, the mission_create command) and are
// stored inside missions in the agent journal. The records hold shapes only; the mission
// runner checks them against the mission and applies them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/journal_levels.hpp"
#include "records/json_value.hpp"
#include "records/record.hpp"

namespace kavro::agent {

// The stage runs only when the value at `pointer` in the result of dependency `source` equals
// `equals` (or differs from it, with `negate`).
struct Condition {
  std::string source;        // the id of a direct dependency of the governed stage
  std::string pointer;       // a JSON Pointer into that dependency's result; empty for all of it
  records::JsonValue equals;  // any JSON value; an explicit null is a value like any other
  bool negate = false;

  bool operator==(const Condition&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Condition>);

// Replaces one field of the stage's proposal with `prefix`, an observed value and `suffix`.
struct Binding {
  std::string field;    // "text", "path" or "query" for the runner; any text is read
  std::string source;   // the id of a direct dependency
  std::string pointer;  // a JSON Pointer into that dependency's result
  std::string prefix;
  std::string suffix;

  bool operator==(const Binding&) const = default;
};
const records::RecordTable& record_table(std::type_identity<Binding>);

struct RetryPolicy {
  std::uint8_t max_attempts = 0;  // runs allowed, the first included

  bool operator==(const RetryPolicy&) const = default;
};
const records::RecordTable& record_table(std::type_identity<RetryPolicy>);

struct FlowControl {
  std::string step;  // the id of the governed stage
  std::optional<Condition> condition;
  std::vector<Binding> bindings;  // applied in list order
  std::optional<RetryPolicy> retry;

  bool operator==(const FlowControl&) const = default;
};
const records::RecordTable& record_table(std::type_identity<FlowControl>);

// Appends the control's compact text: step, condition (or null), bindings, retry (or null),
// every key always written, the condition's `equals` with its objects' keys in byte order.
// Fails, leaving `out` as it was, only on text that is not UTF-8 or an `equals` nested deeper
// than a reader accepts with `enclosing_levels` around the control.
records::Status flow_controls_write_json(const FlowControl& control, std::string& out, int enclosing_levels = 0);

// Each record as a JSON object value (its keys therefore in byte order).
std::expected<nlohmann::json, std::string> flow_control_to_json_value(const FlowControl& control);
std::expected<nlohmann::json, std::string> condition_to_json_value(const Condition& condition);
std::expected<nlohmann::json, std::string> binding_to_json_value(const Binding& binding);
std::expected<nlohmann::json, std::string> retry_policy_to_json_value(const RetryPolicy& retry);

// Reads a whole JSON text, in the object form or the array form (fields by position; the
// fields after the last required one may be left out).
std::expected<FlowControl, std::string> flow_control_read_json(std::string_view text);
std::expected<Condition, std::string> condition_read_json(std::string_view text);
std::expected<Binding, std::string> binding_read_json(std::string_view text);
std::expected<RetryPolicy, std::string> retry_policy_read_json(std::string_view text);

// Reads from a JSON value (an rvalue is taken over). Every control read from a value is bound
// for a mission in the journal, so the nesting budget defaults to the record's place there:
// an `equals` too deep to be stored is refused here, with "recursion limit exceeded".
std::expected<FlowControl, std::string> flow_control_from_json_value(
    const nlohmann::json& value, records::Nesting nesting = {journal_levels::kControl});
std::expected<FlowControl, std::string> flow_control_from_json_value(
    nlohmann::json&& value, records::Nesting nesting = {journal_levels::kControl});
std::expected<Condition, std::string> condition_from_json_value(
    const nlohmann::json& value, records::Nesting nesting = {journal_levels::kCondition});
std::expected<Binding, std::string> binding_from_json_value(const nlohmann::json& value,
                                                            records::Nesting nesting = {journal_levels::kBinding});
std::expected<RetryPolicy, std::string> retry_policy_from_json_value(
    const nlohmann::json& value, records::Nesting nesting = {journal_levels::kRetryPolicy});

}  // namespace kavro::agent
