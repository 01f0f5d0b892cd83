/*
 * Converts proposals to and from JSON through one field table, and checks capability names against
 * the known list. The reading functions here do not call is_known_capability, so a caller that
 * needs a known name has to ask for that check itself.
 */
#include "agent/proposal.hpp"

#include <algorithm>

#include "records/read_errors.hpp"
#include "records/record_table.hpp"

namespace kavro::agent {

namespace {
// These names repeat those of the table below, in the same order, for the unknown-field message; a
// new field has to be added to both.
constexpr std::string_view kProposalKeys[] = {"capability", "path", "text", "query"};
}  // namespace

// Just the capability has to be present: {"capability":"web_read"} reads as a proposal whose path,
// text and query are empty. A key outside the table is refused, whereas an operation skips it.
const records::RecordTable& record_table(std::type_identity<Proposal>) {
  using namespace records;
  // Key order and names: kProposalKeys.
  static const RecordTable table("Proposal", refuse_undeclared, {
      required<&Proposal::capability>("capability"),
      defaulted<&Proposal::path>("path"),
      defaulted<&Proposal::text>("text"),
      defaulted<&Proposal::query>("query"),
  });
  return table;
}

bool is_known_capability(std::string_view capability) {
  return std::find(kCapabilities.begin(), kCapabilities.end(), capability) != kCapabilities.end();
}

records::Status proposal_write_json(const Proposal& proposal, std::string& out) {
  return records::write_json(proposal, out);
}

std::expected<nlohmann::json, std::string> proposal_to_json_value(const Proposal& proposal) {
  return records::to_json_value(proposal);
}

std::expected<Proposal, std::string> proposal_from_json_text(std::string_view text) {
  return records::from_json_text<Proposal>(text);
}

std::expected<Proposal, std::string> proposal_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<Proposal>(value);
}

std::expected<Proposal, std::string> proposal_from_json_value(nlohmann::json&& value) {
  return records::from_json_value<Proposal>(std::move(value));
}

std::expected<std::size_t, std::string> proposal_field_from_name(std::string_view key) {
  if (auto index = records::field_index(record_table(std::type_identity<Proposal>{}), key)) return *index;
  return std::unexpected(records::unknown_field(key, kProposalKeys));
}

Proposal clone_proposal_record(const Proposal& proposal) { return proposal; }

}  // namespace kavro::agent
