/*
 * Gives a policy two written forms and reads it back. The JSON value and both readers work from
 * the record table, while the canonical text is put together by hand, member by member, and is
 * what the hash is taken over. The two do not know of each other: a field added to Policy must go
 * into the table and into the canonical writer, or the hash will not notice a change in it.
 */
#include "gateway/governance/policy.hpp"

#include "common/digest.hpp"
#include "records/record_table.hpp"

namespace kavro::gateway {
namespace {

void append_canonical_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, pass
        // this test and be escaped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xF]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(c);  // every other byte as it stands, UTF-8 included
        }
    }
  }
  out.push_back('"');
}

void append_bool(bool value, std::string& out) { out += value ? "true" : "false"; }

}  // namespace

const records::RecordTable& record_table(std::type_identity<Policy>) {
  using namespace records;
  // Built on the first call and shared by later ones.
  static const RecordTable table("Policy", skip_undeclared, {
      required<&Policy::workspace>("workspace"),
      required<&Policy::version>("version"),
      required<&Policy::privacy>("privacy"),
      required<&Policy::allowed_providers>("allowed_providers"),
      required<&Policy::allowed_regions>("allowed_regions"),
      required<&Policy::budget_micro_usd>("budget_micro_usd"),
      required<&Policy::reserved_micro_usd>("reserved_micro_usd"),
      required<&Policy::retain>("retain"),
      required<&Policy::allow_fallback>("allow_fallback"),
  });
  return table;
}

// The fields not set here keep the defaults of the struct: both amounts 0, retain and
// allow_fallback false.
Policy default_local_policy(std::string_view workspace) {
  Policy policy;
  policy.workspace = std::string(workspace);
  policy.version = 1;
  policy.privacy = Privacy::PRIVATE;
  policy.allowed_providers = {Provider::ollama};
  policy.allowed_regions = {std::string(kRegionLocal)};
  return policy;
}

// The order, the punctuation and the spelling here are all part of the hash, so a change to any of
// them makes hashes recorded earlier stop matching. The reserved amount is included too: two
// policies that differ in nothing else hash differently.
std::string policy_write_canonical_json(const Policy& policy) {
  std::string out;
  // A starting capacity to avoid regrowth; longer lists still fit, as the string grows.
  out.reserve(192 + policy.workspace.size());
  out += "{\"workspace\":";
  append_canonical_string(policy.workspace, out);
  out += ",\"version\":";
  out += std::to_string(policy.version);
  out += ",\"privacy\":\"";
  out += privacy_name(policy.privacy);
  out += "\",\"allowed_providers\":[";
  for (std::size_t i = 0; i < policy.allowed_providers.size(); ++i) {
    if (i != 0) out.push_back(',');
    provider_write_json(policy.allowed_providers[i], out);
  }
  out += "],\"allowed_regions\":[";
  for (std::size_t i = 0; i < policy.allowed_regions.size(); ++i) {
    if (i != 0) out.push_back(',');
    append_canonical_string(policy.allowed_regions[i], out);
  }
  out += "],\"budget_micro_usd\":";
  out += std::to_string(policy.budget_micro_usd);
  out += ",\"reserved_micro_usd\":";
  out += std::to_string(policy.reserved_micro_usd);
  out += ",\"retain\":";
  append_bool(policy.retain, out);
  out += ",\"allow_fallback\":";
  append_bool(policy.allow_fallback, out);
  out.push_back('}');
  return out;
}

std::string policy_hash(const Policy& policy) { return common::sha256_hex(policy_write_canonical_json(policy)); }

// Texts, integers, enumerations and lists of them: turning a policy into a value cannot fail.
nlohmann::json policy_write_json(const Policy& policy) { return records::to_json_value(policy).value(); }

std::expected<Policy, std::string> policy_read_json(std::string_view text) {
  return records::from_json_text<Policy>(text);
}

std::expected<Policy, std::string> policy_from_json_value(const nlohmann::json& value) {
  return records::from_json_value<Policy>(value);
}

}  // namespace kavro::gateway
