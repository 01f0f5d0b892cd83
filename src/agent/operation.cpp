/*
 * Turns operation records into JSON and back, and holds a few small rules about them: how an id is
 * made, which states end at a restart and when a web read holds a usable page. One field table
 * describes the record for the JSON functions and the key lookup. The JSON functions report
 * failure in their return value.
 */
#include "agent/operation.hpp"

#include <fmt/format.h>

#include "common/utf8.hpp"
#include "records/capability.hpp"
#include "records/record_table.hpp"

namespace kavro::agent {

namespace {

constexpr std::size_t kWebReadMinScalars = 400;
// A SHA-256 digest is 32 bytes, and hexadecimal writes each as two digits, hence 64.
constexpr std::size_t kSha256HexBytes = 64;

}  // namespace

// The table is built on the first call and then shared by reference for the rest of the program.
// The argument carries no data; it selects the overload for this type. The order of the entries
// sets the field indexes, from id at 0 to after_hash at 13, so moving one changes how the array
// form is read.
const records::RecordTable& record_table(std::type_identity<Operation>) {
  using namespace records;
  // `root` and `grant_generation` may be left out even of the array form; `before_hash`,
  // `checkpoint` and `after_hash` only of the object form.
  static const RecordTable table("Operation", skip_undeclared, {
      required<&Operation::id>("id"),
      required<&Operation::conversation>("conversation"),
      required<&Operation::proposal>("proposal"),
      required<&Operation::status>("status"),
      required<&Operation::requested>("requested"),
      required<&Operation::expires>("expires"),
      defaulted<&Operation::root>("root"),
      defaulted<&Operation::grant_generation>("grant_generation"),
      optional<&Operation::before_hash>("before_hash"),
      required<&Operation::diff>("diff"),
      required<&Operation::result>("result"),
      required<&Operation::duration_ms>("duration_ms"),
      optional<&Operation::checkpoint>("checkpoint"),
      optional<&Operation::after_hash>("after_hash"),
  });
  return table;
}

std::string operation_id(std::uint64_t now_ms, std::size_t operations_held) {
  // The count tells apart operations submitted in the same millisecond: at 5000 with 7 held the id
  // is op-5000-7, and the next is op-5000-8 once the first has been added.
  return fmt::format("op-{}-{}", now_ms, operations_held);
}

bool operation_expire_after_restart(Operation& operation) {
  using records::OperationStatus;
  // EXPIRED is not among these states, so a second call on the same operation changes nothing and
  // returns false.
  if (!operation.status.is_any_of(OperationStatus::PENDING, OperationStatus::APPROVED, OperationStatus::DISPATCHED)) {
    return false;
  }
  operation.status = OperationStatus::EXPIRED;
  return true;
}

bool operation_completed_web_read_query(const Operation& operation) {
  if (operation.status != records::OperationStatus::COMPLETED ||
      operation.proposal.capability != records::capability::kWebRead) {
    return false;
  }
  const nlohmann::json& result = operation.result.get();
  if (!result.is_object()) return false;
  const auto text = result.find("text");
  const auto sha256 = result.find("sha256");
  // Each iterator is compared with end() before use, and is_string() comes before get_ref, which
  // throws on another type. The text is measured in characters, so 399 é fail although they take
  // 798 bytes.
  return text != result.end() && text->is_string() &&
         common::has_at_least_scalars(text->get_ref<const std::string&>(), kWebReadMinScalars) && sha256 != result.end() &&
         sha256->is_string() && sha256->get_ref<const std::string&>().size() == kSha256HexBytes;
}

records::Status operation_write_json(const Operation& operation, std::string& out, int enclosing_levels) {
  return records::write_json(operation, out, records::Nesting{enclosing_levels});
}

std::expected<std::string, std::string> operation_to_json_string(const Operation& operation) {
  return records::to_json_string(operation, 128);
}

std::expected<nlohmann::json, std::string> operation_to_json_value(const Operation& operation) {
  return records::to_json_value(operation);
}

std::expected<Operation, std::string> operation_from_json_text(std::string_view text) {
  return records::from_json_text<Operation>(text);
}

std::expected<std::vector<Operation>, std::string> operation_list_from_json_text(std::string_view text) {
  return records::read_json_text_as<std::vector<Operation>>(text);
}

std::expected<Operation, std::string> operation_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<Operation>(value);
}

std::expected<Operation, std::string> operation_from_json_value(nlohmann::json&& value) {
  return records::from_json_value<Operation>(std::move(value));
}

std::optional<std::size_t> operation_field_from_name(std::string_view key) {
  return records::field_index(record_table(std::type_identity<Operation>{}), key);
}

Operation clone_operation_record(const Operation& operation) { return operation; }

}  // namespace kavro::agent
