/*
 * Ties four flow records (a control step, its condition, its bindings and its retry policy) to
 * their JSON form. Each record has one table that pairs JSON names with members and marks them
 * required or defaulted. The functions after the tables only name a record type and pass the work
 * to the shared record templates, so a change to a field belongs in its table. Failures come back
 * as values in the returned status or expected. The tables are the only state kept here.
 */
#include "agent/flow_control.hpp"

#include "records/record_table.hpp"

namespace kavro::agent {

// The argument carries a type and no data: it lets overload resolution pick this table without a
// Condition at hand.
const records::RecordTable& record_table(std::type_identity<Condition>) {
  using namespace records;
  // Built once, on the first call, even if several threads arrive together; the returned reference
  // stays valid until the program's static objects are destroyed.
  static const RecordTable table("Condition", refuse_undeclared, {
      required<&Condition::source>("source"),
      required<&Condition::pointer>("pointer"),
      required<&Condition::equals>("equals"),
      defaulted<&Condition::negate>("negate"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<Binding>) {
  using namespace records;
  // Only the text around the value may be left out; where it goes and where it comes from must be
  // given.
  static const RecordTable table("Binding", refuse_undeclared, {
      required<&Binding::field>("field"),
      required<&Binding::source>("source"),
      required<&Binding::pointer>("pointer"),
      defaulted<&Binding::prefix>("prefix"),
      defaulted<&Binding::suffix>("suffix"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<RetryPolicy>) {
  using namespace records;
  // FlowControl may omit its retry policy, but a policy that is present has to state max_attempts.
  static const RecordTable table("RetryPolicy", refuse_undeclared, {
      required<&RetryPolicy::max_attempts>("max_attempts"),
  });
  return table;
}

const records::RecordTable& record_table(std::type_identity<FlowControl>) {
  using namespace records;
  // A null condition or retry policy is absent; both may be left out of the array form too.
  static const RecordTable table("FlowControl", refuse_undeclared, {
      required<&FlowControl::step>("step"),
      defaulted<&FlowControl::condition>("condition"),
      defaulted<&FlowControl::bindings>("bindings"),
      defaulted<&FlowControl::retry>("retry"),
  });
  return table;
}

// Writes a single control, despite the plural name. `enclosing_levels` tells the writer how many
// levels already surround the record, so that nesting is counted from the outermost one.
records::Status flow_controls_write_json(const FlowControl& control, std::string& out, int enclosing_levels) {
  return records::write_json(control, out, records::Nesting{enclosing_levels});
}

std::expected<nlohmann::json, std::string> flow_control_to_json_value(const FlowControl& control) {
  return records::to_json_value(control);
}
std::expected<nlohmann::json, std::string> condition_to_json_value(const Condition& condition) {
  return records::to_json_value(condition);
}
std::expected<nlohmann::json, std::string> binding_to_json_value(const Binding& binding) {
  return records::to_json_value(binding);
}
std::expected<nlohmann::json, std::string> retry_policy_to_json_value(const RetryPolicy& retry) {
  return records::to_json_value(retry);
}

// The text readers take no nesting, unlike the readers of JSON values below, whose callers pass on
// the depth at which the value stood.
std::expected<FlowControl, std::string> flow_control_read_json(std::string_view text) {
  return records::from_json_text<FlowControl>(text);
}
std::expected<Condition, std::string> condition_read_json(std::string_view text) {
  return records::from_json_text<Condition>(text);
}
std::expected<Binding, std::string> binding_read_json(std::string_view text) {
  return records::from_json_text<Binding>(text);
}
std::expected<RetryPolicy, std::string> retry_policy_read_json(std::string_view text) {
  return records::from_json_text<RetryPolicy>(text);
}

std::expected<FlowControl, std::string> flow_control_from_json_value(const nlohmann::json& value,
                                                                     records::Nesting nesting) {
  return records::from_json_value<FlowControl>(value, nesting);
}
std::expected<FlowControl, std::string> flow_control_from_json_value(nlohmann::json&& value,
                                                                     records::Nesting nesting) {
  // `value` has a name and so counts as an lvalue here; without std::move the call would not be
  // handed an rvalue. Callers should not rely on the contents of `value` afterwards.
  return records::from_json_value<FlowControl>(std::move(value), nesting);
}
std::expected<Condition, std::string> condition_from_json_value(const nlohmann::json& value,
                                                                records::Nesting nesting) {
  return records::from_json_value<Condition>(value, nesting);
}
std::expected<Binding, std::string> binding_from_json_value(const nlohmann::json& value, records::Nesting nesting) {
  return records::from_json_value<Binding>(value, nesting);
}
// Like the readers for Condition and Binding, this has only the const form, which accepts
// temporaries too but leaves them unchanged.
std::expected<RetryPolicy, std::string> retry_policy_from_json_value(const nlohmann::json& value,
                                                                    records::Nesting nesting) {
  return records::from_json_value<RetryPolicy>(value, nesting);
}

}  // namespace kavro::agent
